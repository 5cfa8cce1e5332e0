/*
 * Finds out why the program could not run on X11 and words the message for it. problem() checks
 * Qt's platform setting first and tries a connection only if that setting is unset or begins with
 * xcb.
 */
#include "KPX11/X11Display.h"

#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>

namespace kp::X11Display {

std::optional<QString> connectionProblem() {
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty()) return QStringLiteral("DISPLAY is not set");
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    // xcb_connect() returns an object even when it fails, so the error is read from it and it is
    // disconnected in both cases.
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("the X display \"%1\" cannot be opened").arg(QString::fromLocal8Bit(name));
    return std::nullopt;
}

std::optional<QString> problem() {
    // Qt tries the platforms of the list in order ("wayland;xcb"), each maybe with options ("xcb:...").
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (!platforms.isEmpty()) {
        // Only the first entry counts: "wayland;xcb" gives "wayland" and is refused,
        // "xcb:option;wayland" gives "xcb".
        const QByteArray first = platforms.split(';').front().split(':').front().trimmed();
        if (first != "xcb") {
            return QStringLiteral("QT_QPA_PLATFORM asks for the \"%1\" platform, not xcb")
                .arg(QString::fromLocal8Bit(first));
        }
    }
    return connectionProblem();
}

QString refusal(const QString& problem) {
    return QStringLiteral("Kestrapix needs an X11 display and cannot start: %1. Run it in an X11 session, "
                          "or in a Wayland session that offers XWayland.")
        .arg(problem);
}

} // namespace kp::X11Display
