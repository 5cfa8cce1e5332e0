#pragma once
// Between the stored keyboard positions and modifier masks of hot-key bindings and the X server's key
// codes (evdev) and core modifier bits.

#include "KPHotKeys/HotKeyBinding.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace kp::X11KeyCodes {

// The X key code of a position; none for a position this keyboard table lacks.
[[nodiscard]] std::optional<xcb_keycode_t> x11KeyCode(std::uint16_t keyCode);
// The position of an X key code, to record a combination from a key event.
[[nodiscard]] std::optional<std::uint16_t> virtualKeyCode(xcb_keycode_t x11KeyCode);
// X core modifier bits: Ctrl ControlMask, Shift ShiftMask, Alt Mod1, Super Mod4.
[[nodiscard]] std::uint16_t x11Modifiers(const HotKeyBinding& binding);

} // namespace kp::X11KeyCodes
