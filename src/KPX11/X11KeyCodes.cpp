#include "KPX11/X11KeyCodes.h"

#include <array>

namespace kp::X11KeyCodes {
namespace {

struct Position {
    std::uint16_t virtualKey;
    xcb_keycode_t x11Key;
};

// ANSI keyboard positions and their evdev X key codes.
constexpr std::array<Position, 103> positions = {{
    {0, 38},    {1, 39},    {2, 40},    {3, 41},    {4, 43},    {5, 42},
    {6, 52},    {7, 53},    {8, 54},    {9, 55},    {10, 94},   {11, 56},
    {12, 24},   {13, 25},   {14, 26},   {15, 27},   {16, 29},   {17, 28},
    {18, 10},   {19, 11},   {20, 12},   {21, 13},   {22, 15},   {23, 14},
    {24, 21},   {25, 18},   {26, 16},   {27, 20},   {28, 17},   {29, 19},
    {30, 35},   {31, 32},   {32, 30},   {33, 34},   {34, 31},   {35, 33},
    {36, 36},   {37, 46},   {38, 44},   {39, 48},   {40, 45},   {41, 47},
    {42, 51},   {43, 59},   {44, 61},   {45, 57},   {46, 58},   {47, 60},
    {48, 23},   {49, 65},   {50, 49},   {51, 22},   {53, 9},    {65, 91},
    {67, 63},   {69, 86},   {75, 106},  {76, 104},  {78, 82},   {81, 125},
    {82, 90},   {83, 87},   {84, 88},   {85, 89},   {86, 83},   {87, 84},
    {88, 85},   {89, 79},   {91, 80},   {92, 81},   {96, 71},   {97, 72},
    {98, 73},   {99, 69},   {100, 74},  {101, 75},  {103, 95},  {105, 191},
    {106, 194}, {107, 192}, {109, 76},  {111, 96},  {113, 193}, {114, 118},
    {115, 110}, {116, 112}, {117, 119}, {118, 70},  {119, 115}, {120, 68},
    {121, 117}, {122, 67},  {123, 113}, {124, 114}, {125, 116}, {126, 111},
    {64, 195},  {79, 196},  {80, 197},  {90, 198},  {110, 135}, {HotKeyBinding::printKeyCode, 107},
}};

struct ModifierBit {
    std::uint32_t stored;
    std::uint16_t x11;
};

constexpr std::array<ModifierBit, 4> modifierBits = {{
    {HotKeyBinding::super, XCB_MOD_MASK_4},
    {HotKeyBinding::alt, XCB_MOD_MASK_1},
    {HotKeyBinding::shift, XCB_MOD_MASK_SHIFT},
    {HotKeyBinding::ctrl, XCB_MOD_MASK_CONTROL},
}};

} // namespace

std::optional<xcb_keycode_t> x11KeyCode(std::uint16_t keyCode) {
    for (const auto& p : positions) {
        if (p.virtualKey == keyCode) return p.x11Key;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> virtualKeyCode(xcb_keycode_t x11KeyCode) {
    for (const auto& p : positions) {
        if (p.x11Key == x11KeyCode) return p.virtualKey;
    }
    return std::nullopt;
}

std::uint16_t x11Modifiers(const HotKeyBinding& binding) {
    std::uint16_t mask = 0;
    for (const auto& bit : modifierBits) {
        if (binding.modifiers & bit.stored) mask |= bit.x11;
    }
    return mask;
}

} // namespace kp::X11KeyCodes
