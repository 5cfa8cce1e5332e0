#pragma once
// Keyboard layouts compiled by xkbcommon, from rule names or from the X server's keymap.

#include "KPHotKeys/KeyboardLayout.h"

#include <xcb/xcb.h>

#include <optional>
#include <string>

namespace kp::XkbKeyboardLayout {

// Compiled from rule names without any server ("evdev", "pc105", "us"); none when xkbcommon cannot.
std::optional<KeyboardLayout> fromNames(const std::string& rules, const std::string& model,
                                        const std::string& layout, const std::string& variant = {});
// The core keyboard of the connection, in the layout group the server has active.
std::optional<KeyboardLayout> fromServer(xcb_connection_t* connection);
// The X server of the running application; none on other platforms.
std::optional<KeyboardLayout> current();

} // namespace kp::XkbKeyboardLayout
