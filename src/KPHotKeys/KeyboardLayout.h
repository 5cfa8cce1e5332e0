#pragma once
// The user's keyboard layout, to name the key at a keyboard position the way the layout labels it. The
// desktop's backend makes one from its own keymap; tests make one from rule names. A copy is cheap: copies
// share the keymap.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace kp {

class KeyboardLayout final {
public:
    // The character the key at a position (a virtual key code) types without modifiers; none when it
    // types none (a modifier, a dead key, a position the keymap lacks).
    using CharacterAt = std::function<std::optional<char32_t>(std::uint16_t keyCode)>;
    // The position of the key a key event's native scan code names; none for a key the table lacks.
    using PositionOf = std::function<std::optional<std::uint16_t>(std::uint32_t nativeScanCode)>;

    KeyboardLayout(CharacterAt characterAt, PositionOf positionOf)
        : characterAt_(std::move(characterAt)), positionOf_(std::move(positionOf)) {}

    [[nodiscard]] std::optional<char32_t> character(std::uint16_t keyCode) const {
        return characterAt_(keyCode);
    }
    [[nodiscard]] std::optional<std::uint16_t> position(std::uint32_t nativeScanCode) const {
        return positionOf_(nativeScanCode);
    }

private:
    CharacterAt characterAt_;
    PositionOf positionOf_;
};

// Where the desktop's current layout is read; asked again whenever keys are named, since the user may
// switch layouts. None (or an empty source) where the desktop has no layout to offer.
using KeyboardLayoutSource = std::function<std::optional<KeyboardLayout>()>;

} // namespace kp
