/*
 * Carries shortcuts between C++ values and their D-Bus form, and writes a hot key as trigger text.
 * The stream operators do the conversion once registerTypes() has made them known to QtDBus, which
 * fromVariant() sees to itself. preferredTrigger() is separate: it joins modifier names to a key
 * name found in a fixed table or, failing that, through the keyboard layout.
 */
#include "KPWayland/PortalShortcuts.h"

#include <QDBusMetaType>

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>

namespace kp {

// The fields are written in the order of the wire structure (sa{sv}); the reading operator must
// keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace PortalShortcutTypes {

void registerTypes() {
    // The static's initialiser runs on the first call only, and C++ makes concurrent first calls
    // wait for it.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        return true;
    }();
    (void)registered;
}

PortalShortcuts fromVariant(const QVariant& value) {
    registerTypes();
    // A nested container from the bus arrives still marshalled as a QDBusArgument. Its signature
    // is checked before the cast, so a value of another shape gives an empty list instead of being
    // read as shortcuts.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QStringLiteral("a(sa{sv})"))
            return qdbus_cast<PortalShortcuts>(argument);
        return {};
    }
    // A variant that already holds the list is unpacked directly; one of another type yields an
    // empty list.
    return value.value<PortalShortcuts>();
}

} // namespace PortalShortcutTypes

namespace {

struct NamedKey {
    std::uint16_t keyCode;
    const char* symbol;
};

// The keys whose symbol the layout does not give as a character, by the keysym names of xkbcommon.
constexpr std::array<NamedKey, 27> namedKeys = {{
    {36, "Return"},    {48, "Tab"},    {49, "space"},
    {51, "BackSpace"}, {53, "Escape"}, {116, "Prior"},
    {121, "Next"},     {115, "Home"},  {119, "End"},
    {117, "Delete"},   {123, "Left"},  {124, "Right"},
    {125, "Down"},     {126, "Up"},    {122, "F1"},
    {120, "F2"},       {99, "F3"},     {118, "F4"},
    {96, "F5"},        {97, "F6"},     {98, "F7"},
    {100, "F8"},       {101, "F9"},    {109, "F10"},
    {103, "F11"},      {111, "F12"},   {HotKeyBinding::printKeyCode, "Print"},
}};

struct ModifierName {
    std::uint32_t bit;
    const char* name;
};

// The order here is the order in the trigger text: a binding with shift and ctrl gives
// CTRL+SHIFT+, however its bits are arranged.
constexpr std::array<ModifierName, 4> modifierNames = {{
    {HotKeyBinding::ctrl, "CTRL"},
    {HotKeyBinding::alt, "ALT"},
    {HotKeyBinding::shift, "SHIFT"},
    {HotKeyBinding::super, "LOGO"},
}};

// The table is searched first, so its keys have a name even without a layout. Other keys go from
// character to keysym to name: a key giving "/" becomes "slash", not the character itself. A
// failure at any step gives none.
std::optional<QString> symbolName(std::uint16_t keyCode, const std::optional<KeyboardLayout>& layout) {
    for (const NamedKey& key : namedKeys)
        if (key.keyCode == keyCode) return QString::fromLatin1(key.symbol);
    if (!layout) return std::nullopt;
    const auto character = layout->character(keyCode);
    if (!character) return std::nullopt;
    const xkb_keysym_t symbol = xkb_utf32_to_keysym(static_cast<std::uint32_t>(*character));
    if (symbol == XKB_KEY_NoSymbol) return std::nullopt;
    std::array<char, 64> name{};
    if (xkb_keysym_get_name(symbol, name.data(), name.size()) <= 0) return std::nullopt;
    return QString::fromLatin1(name.data());
}

} // namespace

// Key code 36 with ctrl and alt gives "CTRL+ALT+Return"; without modifiers it is just "Return". A
// key without a name gives none, never a trigger of modifiers alone.
std::optional<QString> preferredTrigger(const HotKeyBinding& binding,
                                        const std::optional<KeyboardLayout>& layout) {
    const auto key = symbolName(binding.keyCode, layout);
    if (!key) return std::nullopt;
    QString trigger;
    for (const ModifierName& modifier : modifierNames)
        if (binding.modifiers & modifier.bit) trigger += QString::fromLatin1(modifier.name) + u'+';
    return trigger + *key;
}

} // namespace kp
