/*
 * Translates a hot key between its stored form, a position code and a modifier mask, and Qt's
 * keys, text and JSON. Naming a key looks in a fixed table first and asks the keyboard layout only
 * for positions the table lacks, so Return or F1 has a name even without a layout. Both directions
 * of modifier conversion read one pair table, which keeps them inverse for the four supported
 * modifiers. JSON reading checks type and range before narrowing, so a value that does not fit
 * gives no binding.
 */
#include "KPHotKeys/HotKeyBinding.h"

#include "KPHotKeys/KeyboardLayout.h"

#include <QStringList>

#include <array>
#include <limits>

namespace kp {
namespace {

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

// The result points into the static table, so it stays valid; null sends the caller on to the
// layout.
const SpecialKey* special(std::uint16_t keyCode) {
    for (const auto& s : specialKeys) {
        if (s.virtualKey == keyCode) return &s;
    }
    return nullptr;
}

struct ModifierPair {
    std::uint32_t carbon;
    Qt::KeyboardModifier qt;
};

// Pairs each stored bit with its Qt flag; a modifier missing here would be dropped in both
// directions.
constexpr std::array<ModifierPair, 4> modifierPairs = {{
    {HotKeyBinding::super, Qt::MetaModifier},
    {HotKeyBinding::alt, Qt::AltModifier},
    {HotKeyBinding::shift, Qt::ShiftModifier},
    {HotKeyBinding::ctrl, Qt::ControlModifier},
}};

// The Qt key the layout puts at a position, upper-cased as a key cap shows it; none when it types nothing.
std::optional<Qt::Key> layoutKey(std::uint16_t keyCode, const std::optional<KeyboardLayout>& layout) {
    if (!layout) return std::nullopt;
    const auto c = layout->character(keyCode);
    if (!c) return std::nullopt;
    // Qt's letter keys have the codes of the capital letters: a layout's o (0x6F) becomes 0x4F,
    // which is Qt::Key_O.
    const char32_t upper = QChar::toUpper(static_cast<char32_t>(*c));
    return static_cast<Qt::Key>(upper);
}

std::optional<Qt::Key> qtKey(std::uint16_t keyCode, const std::optional<KeyboardLayout>& layout) {
    // The table goes first so that position 49 is named Space, whatever character the layout gives
    // for it.
    if (const auto* s = special(keyCode)) return s->key;
    return layoutKey(keyCode, layout);
}

} // namespace

QKeySequence keysOfTrigger(const QString& description) {
    // The shortcut notation calls Super LOGO, which Qt does not know; the rest reads as Qt writes keys.
    QStringList parts = description.split(u'+');
    // Only a whole part is replaced, so CTRL+LOGO+p becomes CTRL+Meta+p. Splitting keeps empty
    // parts, so joining restores a plus sign that is itself the key.
    for (QString& part : parts)
        if (part.compare(QStringLiteral("LOGO"), Qt::CaseInsensitive) == 0) part = QStringLiteral("Meta");
    const QKeySequence keys = QKeySequence::fromString(parts.join(u'+'), QKeySequence::PortableText);
    // One unreadable key empties the whole sequence, so a menu never shows part of a shortcut.
    for (int i = 0; i < keys.count(); ++i)
        if (keys[i].key() == Qt::Key_unknown) return {};
    return keys;
}

// Ctrl and Shift give 0x100 | 0x200 = 0x300; flags outside the pair table, such as the keypad's,
// add nothing.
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

QString HotKeyBinding::keyName(std::uint16_t keyCode, const std::optional<KeyboardLayout>& layout) {
    if (const auto key = qtKey(keyCode, layout)) return QKeySequence(*key).toString(QKeySequence::NativeText);
    return QStringLiteral("?");
}

QString HotKeyBinding::displayString(const std::optional<KeyboardLayout>& layout) const {
    // An unnamed key still shows its modifiers, with a question mark in the key's place.
    const Qt::Key key = qtKey(keyCode, layout).value_or(Qt::Key_Question);
    return QKeySequence(QKeyCombination(qtModifiers(), key)).toString(QKeySequence::NativeText);
}

QKeySequence HotKeyBinding::menuKeyEquivalent(const std::optional<KeyboardLayout>& layout) const {
    if (const auto* s = special(keyCode)) {
        if (!s->inMenus) return {};
        return QKeySequence(QKeyCombination(qtModifiers(), s->key));
    }
    const auto key = layoutKey(keyCode, layout);
    if (!key) return {};
    const char32_t c = static_cast<char32_t>(*key);
    // A layout may answer with a control character or a blank, which a menu could not show
    // legibly; letters, digits, punctuation and symbols pass.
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
    // Negative numbers, fractions and strings stop here, before the conversions below.
    if (!keyCode->is_number_unsigned() || !modifiers->is_number_unsigned()) return std::nullopt;
    // Read at 64 bits so that the range check sees the full value: 65536 is refused, where a
    // direct cast to 16 bits would turn it into 0.
    const auto k = keyCode->get<std::uint64_t>();
    const auto m = modifiers->get<std::uint64_t>();
    if (k > std::numeric_limits<std::uint16_t>::max() || m > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return HotKeyBinding(static_cast<std::uint16_t>(k), static_cast<std::uint32_t>(m));
}

} // namespace kp
