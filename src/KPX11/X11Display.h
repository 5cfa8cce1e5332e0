#pragma once
// Whether this process can run on an X11 display at all, asked once before Qt starts: Qt's own failure
// (an abort inside the platform plugin) says nothing a user could act on.

#include <QString>

#include <optional>

namespace kp::X11Display {

// Why no X display can be opened: "DISPLAY is not set", or the display named cannot be opened; none when
// a connection succeeds. Opens a connection of its own and closes it again.
[[nodiscard]] std::optional<QString> connectionProblem();

// Why the application cannot run here: Qt is told to use another platform than xcb (QT_QPA_PLATFORM), or
// connectionProblem(); none when it can.
[[nodiscard]] std::optional<QString> problem();

// The one message a start without X11 ends with.
[[nodiscard]] QString refusal(const QString& problem);

} // namespace kp::X11Display
