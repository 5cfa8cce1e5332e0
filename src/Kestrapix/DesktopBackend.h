#pragma once
// Which window system the process works with, chosen once at start, before Qt picks its platform: a
// Wayland session whose compositor and desktop portal answer gets the Wayland backend and Qt's wayland
// platform; anything else X11 and xcb. Nothing in a process ever calls the other backend.

#include <QString>

#include <expected>

namespace kp {

enum class DesktopBackend { x11, wayland };

namespace DesktopBackendChoice {

// Decides, and points Qt at the chosen platform; the text says why no backend can run.
std::expected<DesktopBackend, QString> choose();
// The choice made; X11 where none was made (tests).
DesktopBackend current();
QString name(DesktopBackend backend);

} // namespace DesktopBackendChoice
} // namespace kp
