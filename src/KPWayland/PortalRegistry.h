#pragma once
// The desktop portal knows a program outside a sandbox by its application id only when the program tells
// it (newer portals' host registry) or when the desktop started it in a systemd scope named after its
// desktop entry (app-<id>-<n>.scope), which older portals read from the process's cgroup. Without an id
// the desktop's permission stores cannot remember the program, and some desktops grab no global keys
// for it.

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace kp::PortalRegistry {

inline const QString interface = QStringLiteral("org.freedesktop.host.portal.Registry");

// Whether the portal has the registry; older portals lack it.
bool isOffered(const QDBusConnection& bus);
// Tells the portal that the connection's program is `applicationID`, the name of its desktop entry. It
// must come before any other portal call on the connection, and only once. None when the portal took it;
// else why not.
std::optional<QString> registerApplication(QDBusConnection bus, const QString& applicationID);

} // namespace kp::PortalRegistry
