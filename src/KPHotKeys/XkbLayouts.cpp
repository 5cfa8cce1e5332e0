/*
 * Turns keymaps compiled by xkbcommon into KeyboardLayout objects that answer two questions: which
 * character a stored position types, and which position a native key code stands for. The public
 * factories differ only in where the keymap comes from; they all end in layoutOf, which wraps it
 * in two callbacks. Position lookups go through the fixed table to a key code and then through the
 * keymap to a character, while the reverse lookup needs the table alone. A factory that cannot get
 * a context or a keymap returns no layout.
 */
#include "KPHotKeys/XkbLayouts.h"

#include "KPHotKeys/HotKeyBinding.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <memory>

namespace kp::XkbLayouts {
namespace {

struct Position {
    std::uint16_t virtualKey;
    // Eight bits hold the whole table, whose largest code is 198. Lookups compare at the caller's
    // width, so a larger code finds no match instead of wrapping.
    std::uint8_t keyCode;
};

// ANSI keyboard positions and their evdev key codes.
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

struct ContextDeleter {
    void operator()(xkb_context* c) const noexcept { xkb_context_unref(c); }
};
struct StateDeleter {
    void operator()(xkb_state* s) const noexcept { xkb_state_unref(s); }
};
using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using State = std::unique_ptr<xkb_state, StateDeleter>;

// Takes over the reference the caller holds and adds none; the last shared_ptr to go releases it.
std::shared_ptr<xkb_keymap> own(xkb_keymap* keymap) {
    if (!keymap) return nullptr;
    return std::shared_ptr<xkb_keymap>(keymap, &xkb_keymap_unref);
}

std::optional<char32_t> character(xkb_keymap* keymap, unsigned layoutIndex, std::uint32_t keycode) {
    State state{xkb_state_new(keymap)};
    if (!state) return std::nullopt;
    // The state is new for each call, so no modifier is down and the symbol is the unshifted one.
    // The last argument is the locked layout, which selects the group.
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layoutIndex);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), keycode);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    // A symbol without a character converts to 0, so the range test below rejects it too. Position
    // 36, for example, maps to code 36, which is Return in usual keymaps and gives 0x0D: no name.
    const std::uint32_t c = xkb_keysym_to_utf32(sym);
    // Control characters (Return, Tab, Escape) and keys without a character have no printable name.
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    return static_cast<char32_t>(c);
}

// The first callback holds a share of the keymap, so the keymap lives as long as the layout or a
// copy of it does. The second captures nothing.
KeyboardLayout layoutOf(std::shared_ptr<xkb_keymap> keymap, unsigned layoutIndex) {
    return KeyboardLayout(
        [keymap = std::move(keymap), layoutIndex](std::uint16_t at) -> std::optional<char32_t> {
            const auto code = keyCode(at);
            if (!code) return std::nullopt;
            return character(keymap.get(), layoutIndex, *code);
        },
        [](std::uint32_t nativeScanCode) { return position(nativeScanCode); });
}

std::optional<KeyboardLayout> compiled(xkb_context_flags flags, const xkb_rule_names* names) {
    Context context(xkb_context_new(flags));
    if (!context) return std::nullopt;
    auto keymap = own(xkb_keymap_new_from_names(context.get(), names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::nullopt;
    // The context may go at the end of this function because the keymap holds its own reference to
    // it. Group 0 is the first layout named.
    return layoutOf(std::move(keymap), 0);
}

} // namespace

std::optional<std::uint32_t> keyCode(std::uint16_t at) {
    for (const auto& p : positions) {
        if (p.virtualKey == at) return p.keyCode;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> position(std::uint32_t code) {
    for (const auto& p : positions) {
        if (p.keyCode == code) return p.virtualKey;
    }
    return std::nullopt;
}

std::optional<KeyboardLayout> fromNames(const std::string& rules, const std::string& model,
                                        const std::string& layout, const std::string& variant) {
    // The struct borrows the strings' buffers, which is enough because compilation finishes before
    // this returns.
    const xkb_rule_names names{rules.c_str(), model.c_str(), layout.c_str(), variant.c_str(), ""};
    return compiled(XKB_CONTEXT_NO_ENVIRONMENT_NAMES, &names);
}

std::optional<KeyboardLayout> fromDefaults() {
    return compiled(XKB_CONTEXT_NO_FLAGS, nullptr);
}

std::optional<KeyboardLayout> fromKeymapText(const std::string& text) {
    Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context || text.empty()) return std::nullopt;
    auto keymap = own(xkb_keymap_new_from_buffer(context.get(), text.data(), text.size(),
                                                 XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::nullopt;
    return layoutOf(std::move(keymap), 0);
}

KeyboardLayout fromKeymap(xkb_keymap* keymap, unsigned layoutIndex) {
    // The extra reference is the one own() will release; without it, the caller's would be given
    // up.
    return layoutOf(own(xkb_keymap_ref(keymap)), layoutIndex);
}

} // namespace kp::XkbLayouts
