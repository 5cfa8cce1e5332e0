#include "KPHotKeys/HotKeyBinding.h"

#include "KPHotKeys/KeyboardLayout.h"

#include <array>
#include <limits>

namespace kp {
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

struct SpecialKey {
    std::uint16_t virtualKey;
    Qt::Key key;
    bool inMenus; // Space and the function keys make no menu shortcut
};

// Keys named by their Qt name rather than by the layout.
constexpr std::array<SpecialKey, 27> specialKeys = {{
    {36, Qt::Key_Return, true},
    {48, Qt::Key_Tab, true},
    {49, Qt::Key_Space, false},
    {51, Qt::Key_Backspace, true},
    {53, Qt::Key_Escape, true},
    {116, Qt::Key_PageUp, true},
    {121, Qt::Key_PageDown, true},
    {115, Qt::Key_Home, true},
    {119, Qt::Key_End, true},
    {117, Qt::Key_Delete, true},
    {123, Qt::Key_Left, true},
    {124, Qt::Key_Right, true},
    {125, Qt::Key_Down, true},
    {126, Qt::Key_Up, true},
    {122, Qt::Key_F1, false},
    {120, Qt::Key_F2, false},
    {99, Qt::Key_F3, false},
    {118, Qt::Key_F4, false},
    {96, Qt::Key_F5, false},
    {97, Qt::Key_F6, false},
    {98, Qt::Key_F7, false},
    {100, Qt::Key_F8, false},
    {101, Qt::Key_F9, false},
    {109, Qt::Key_F10, false},
    {103, Qt::Key_F11, false},
    {111, Qt::Key_F12, false},
    {HotKeyBinding::printKeyCode, Qt::Key_Print, true},
}};

const SpecialKey* special(std::uint16_t keyCode) {
    for (const auto& s : specialKeys) {
        if (s.virtualKey == keyCode) return &s;
    }
    return nullptr;
}

struct ModifierPair {
    std::uint32_t carbon;
    Qt::KeyboardModifier qt;
    std::uint16_t x11;
};

constexpr std::array<ModifierPair, 4> modifierPairs = {{
    {HotKeyBinding::super, Qt::MetaModifier, XCB_MOD_MASK_4},
    {HotKeyBinding::alt, Qt::AltModifier, XCB_MOD_MASK_1},
    {HotKeyBinding::shift, Qt::ShiftModifier, XCB_MOD_MASK_SHIFT},
    {HotKeyBinding::ctrl, Qt::ControlModifier, XCB_MOD_MASK_CONTROL},
}};

// The Qt key the layout puts at a position, upper-cased as a key cap shows it; none when it types nothing.
std::optional<Qt::Key> layoutKey(std::uint16_t keyCode, const std::optional<KeyboardLayout>& layout) {
    const auto x11 = HotKeyBinding::x11KeyCode(keyCode);
    if (!layout || !x11) return std::nullopt;
    const auto c = layout->character(*x11);
    if (!c) return std::nullopt;
    const char32_t upper = QChar::toUpper(static_cast<char32_t>(*c));
    return static_cast<Qt::Key>(upper);
}

std::optional<Qt::Key> qtKey(std::uint16_t keyCode, const std::optional<KeyboardLayout>& layout) {
    if (const auto* s = special(keyCode)) return s->key;
    return layoutKey(keyCode, layout);
}

} // namespace

std::uint32_t HotKeyBinding::carbonModifiers(Qt::KeyboardModifiers qtModifiers) {
    std::uint32_t mask = 0;
    for (const auto& pair : modifierPairs) {
        if (qtModifiers.testFlag(pair.qt)) mask |= pair.carbon;
    }
    return mask;
}

Qt::KeyboardModifiers HotKeyBinding::qtModifiers() const {
    Qt::KeyboardModifiers flags;
    for (const auto& pair : modifierPairs) {
        if (modifiers & pair.carbon) flags |= pair.qt;
    }
    return flags;
}

std::uint16_t HotKeyBinding::x11Modifiers() const {
    std::uint16_t mask = 0;
    for (const auto& pair : modifierPairs) {
        if (modifiers & pair.carbon) mask |= pair.x11;
    }
    return mask;
}

std::optional<xcb_keycode_t> HotKeyBinding::x11KeyCode(std::uint16_t keyCode) {
    for (const auto& p : positions) {
        if (p.virtualKey == keyCode) return p.x11Key;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> HotKeyBinding::virtualKeyCode(xcb_keycode_t x11KeyCode) {
    for (const auto& p : positions) {
        if (p.x11Key == x11KeyCode) return p.virtualKey;
    }
    return std::nullopt;
}

QString HotKeyBinding::keyName(std::uint16_t keyCode) {
    if (const auto* s = special(keyCode)) return QKeySequence(s->key).toString(QKeySequence::NativeText);
    return keyName(keyCode, KeyboardLayout::current());
}

QString HotKeyBinding::keyName(std::uint16_t keyCode, const std::optional<KeyboardLayout>& layout) {
    if (const auto key = qtKey(keyCode, layout)) return QKeySequence(*key).toString(QKeySequence::NativeText);
    return QStringLiteral("?");
}

QString HotKeyBinding::displayString() const {
    if (special(keyCode)) return displayString(std::nullopt);
    return displayString(KeyboardLayout::current());
}

QString HotKeyBinding::displayString(const std::optional<KeyboardLayout>& layout) const {
    const Qt::Key key = qtKey(keyCode, layout).value_or(Qt::Key_Question);
    return QKeySequence(QKeyCombination(qtModifiers(), key)).toString(QKeySequence::NativeText);
}

QKeySequence HotKeyBinding::menuKeyEquivalent() const {
    if (special(keyCode)) return menuKeyEquivalent(std::nullopt);
    return menuKeyEquivalent(KeyboardLayout::current());
}

QKeySequence HotKeyBinding::menuKeyEquivalent(const std::optional<KeyboardLayout>& layout) const {
    if (const auto* s = special(keyCode)) {
        if (!s->inMenus) return {};
        return QKeySequence(QKeyCombination(qtModifiers(), s->key));
    }
    const auto key = layoutKey(keyCode, layout);
    if (!key) return {};
    const char32_t c = static_cast<char32_t>(*key);
    if (!(QChar::isLetterOrNumber(c) || QChar::isPunct(c) || QChar::isSymbol(c))) return {};
    return QKeySequence(QKeyCombination(qtModifiers(), *key));
}

nlohmann::ordered_json HotKeyBinding::toJSON() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["keyCode"] = keyCode;
    json["modifiers"] = modifiers;
    return json;
}

std::optional<HotKeyBinding> HotKeyBinding::fromJSON(const nlohmann::ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto keyCode = json.find("keyCode");
    const auto modifiers = json.find("modifiers");
    if (keyCode == json.end() || modifiers == json.end()) return std::nullopt;
    if (!keyCode->is_number_unsigned() || !modifiers->is_number_unsigned()) return std::nullopt;
    const auto k = keyCode->get<std::uint64_t>();
    const auto m = modifiers->get<std::uint64_t>();
    if (k > std::numeric_limits<std::uint16_t>::max() || m > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return HotKeyBinding(static_cast<std::uint16_t>(k), static_cast<std::uint32_t>(m));
}

} // namespace kp
