#pragma once
// Whether the process runs in a Wayland session Kestrapix can work in: a live compositor behind
// WAYLAND_DISPLAY and a desktop portal on the session bus. Asked once at start, before Qt picks its
// platform.

#include <QString>

#include <optional>

namespace kp::WaylandSession {

// None when WAYLAND_DISPLAY names a socket a compositor accepts connections on; else why not.
std::optional<QString> compositorProblem();
// None when the desktop portal answers on the session bus (started on demand if the bus can); else why
// not. Blocks for at most a few seconds.
std::optional<QString> portalProblem();

} // namespace kp::WaylandSession
