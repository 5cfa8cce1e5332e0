/*
 * Two start-up checks, each returning none when all is well and otherwise a phrase for the first
 * obstacle met. One connects to the compositor's socket directly, the other calls the portal over
 * D-Bus, and both drop their connection before returning.
 */
#include "KPWayland/WaylandSession.h"

#include "KPWayland/PortalNames.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kp::WaylandSession {

std::optional<QString> compositorProblem() {
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty()) return QStringLiteral("WAYLAND_DISPLAY is not set");
    QByteArray path = name;
    // An absolute value is the socket's path itself; a plain name such as wayland-0 lies in the
    // runtime directory, as in /run/user/1000/wayland-0.
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return QStringLiteral("XDG_RUNTIME_DIR is not set");
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    // A path that fills sun_path exactly is refused too, which keeps a byte for the final zero
    // that address{} already holds.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return QStringLiteral("the Wayland socket's path is too long");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return QStringLiteral("no socket could be made");
    // A socket file left behind by a dead compositor still exists but refuses the connection, so
    // looking for the file would not be enough.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (!connected)
        return QStringLiteral("no compositor answers on \"%1\"").arg(QString::fromLocal8Bit(name));
    return std::nullopt;
}

std::optional<QString> portalProblem() {
    // A private connection, closed again: the application's own session connection is made once Qt runs.
    const QString connectionName = QStringLiteral("kestrapix-portal-check");
    std::optional<QString> problem;
    {
        // The inner block ends this handle before disconnectFromBus, because a live
        // QDBusConnection would keep the connection open.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (!bus.isConnected()) {
            problem = QStringLiteral("there is no session bus");
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                Portal::service, Portal::objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"));
            call << Portal::screenshotInterface << QStringLiteral("version");
            // Waits up to 10000 ms. A timeout comes back as an error message and so counts as a
            // problem; the version itself is not looked at.
            const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
            if (reply.type() != QDBusMessage::ReplyMessage)
                problem =
                    QStringLiteral("the desktop portal offers no screenshots (%1)").arg(reply.errorMessage());
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return problem;
}

} // namespace kp::WaylandSession
