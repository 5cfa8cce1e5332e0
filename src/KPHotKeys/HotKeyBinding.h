#pragma once
// One key combination of a global hot key. It is stored as a keyboard position and a modifier mask that
// do not depend on the X server: the position is a virtual key code of the ANSI layout (18 is the 1 key,
// 31 the O key) and the mask uses 0x100 for Ctrl, 0x200 for Shift, 0x800 for Alt and 0x1000 for Super (Qt's
// Meta), the values stored files hold.

#include <nlohmann/json.hpp>

#include <QKeySequence>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kp {

class KeyboardLayout;

// The keys a desktop's description of a shortcut names ("Ctrl+Alt+P", or its shortcut notation
// "CTRL+LOGO+p"), for a menu to show; empty where Qt cannot read every key of it.
[[nodiscard]] QKeySequence keysOfTrigger(const QString& description);

struct HotKeyBinding {
    static constexpr std::uint32_t ctrl = 0x100;
    static constexpr std::uint32_t shift = 0x200;
    static constexpr std::uint32_t alt = 0x800;
    static constexpr std::uint32_t super = 0x1000;
    // The Print (Print Screen) key, which the ANSI key codes do not have: a code of its own, one they leave
    // unused, so that no stored binding of another key changes meaning.
    static constexpr std::uint16_t printKeyCode = 108;

    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;

    constexpr HotKeyBinding(std::uint16_t keyCode, std::uint32_t modifiers)
        : keyCode(keyCode), modifiers(modifiers) {}
    // From a recorded key event's modifiers; lock and keypad state take no part.
    HotKeyBinding(std::uint16_t keyCode, Qt::KeyboardModifiers qtModifiers)
        : keyCode(keyCode), modifiers(carbonModifiers(qtModifiers)) {}

    [[nodiscard]] static std::uint32_t carbonModifiers(Qt::KeyboardModifiers qtModifiers);
    // Only the four modifiers, whatever other bits the mask carries.
    [[nodiscard]] Qt::KeyboardModifiers qtModifiers() const;

    // A global hot key needs Ctrl, Alt or Super; Shift alone would take an ordinary character away.
    [[nodiscard]] bool isPermissible() const { return (modifiers & (ctrl | alt | super)) != 0; }

    // "Ctrl+Shift+2", as QKeySequence writes it natively, with the key named by the given layout (the
    // desktop's current one, as the application reads it); without one only the keys named by Qt have names.
    [[nodiscard]] QString displayString(const std::optional<KeyboardLayout>& layout) const;
    // The shortcut a menu item shows; empty for Space, the function keys and a key the layout cannot name.
    [[nodiscard]] QKeySequence menuKeyEquivalent(const std::optional<KeyboardLayout>& layout) const;

    // The name of the key alone ("2", "O", "Space", "F1"); "?" when the layout cannot name it.
    [[nodiscard]] static QString keyName(std::uint16_t keyCode, const std::optional<KeyboardLayout>& layout);

    [[nodiscard]] nlohmann::ordered_json toJSON() const;
    // Both members are required and must fit their widths.
    [[nodiscard]] static std::optional<HotKeyBinding> fromJSON(const nlohmann::ordered_json& json);

    bool operator==(const HotKeyBinding&) const = default;
};

} // namespace kp

template <> struct std::hash<kp::HotKeyBinding> {
    std::size_t operator()(const kp::HotKeyBinding& b) const noexcept {
        std::size_t h = std::hash<std::uint16_t>{}(b.keyCode);
        return h ^ (std::hash<std::uint32_t>{}(b.modifiers) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
