#pragma once
// The keyboard layout of a Wayland session: the keymap the compositor hands its clients with the seat's
// keyboard, read over a connection of our own (Qt keeps its own copy to itself). A seat without a
// keyboard sends no keymap; then the layout is the one xkbcommon compiles from the environment's
// defaults, as a compositor given no names does itself.

#include "KPHotKeys/KeyboardLayout.h"

#include <optional>
#include <string>

namespace kp::WaylandKeyboardLayout {

// The keymap's text as the compositor sends it; none without a compositor or a keyboard on the seat.
std::optional<std::string> seatKeymap();
// The session's layout; none only where xkbcommon compiles no keymap at all.
std::optional<KeyboardLayout> current();

} // namespace kp::WaylandKeyboardLayout
