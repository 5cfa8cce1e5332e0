#pragma once
// A keyboard layout compiled by xkbcommon, to name the key at a keyboard position the way the user's
// layout labels it.

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>

struct xkb_keymap;

namespace kp {

class KeyboardLayout final {
public:
    // Compiled from rule names without any server ("evdev", "pc105", "us"); none when xkbcommon cannot.
    static std::optional<KeyboardLayout> fromNames(const std::string& rules, const std::string& model,
                                                   const std::string& layout,
                                                   const std::string& variant = {});
    // The core keyboard of the connection, in the layout group the server has active.
    static std::optional<KeyboardLayout> fromServer(xcb_connection_t* connection);
    // The X server of the running application; none on other platforms.
    static std::optional<KeyboardLayout> current();

    // The character the key types without modifiers, none when it types none (a modifier, a dead key).
    [[nodiscard]] std::optional<char32_t> character(xcb_keycode_t keycode) const;

private:
    KeyboardLayout(std::shared_ptr<xkb_keymap> keymap, unsigned layoutIndex)
        : keymap_(std::move(keymap)), layoutIndex_(layoutIndex) {}

    std::shared_ptr<xkb_keymap> keymap_;
    unsigned layoutIndex_ = 0;
};

} // namespace kp
