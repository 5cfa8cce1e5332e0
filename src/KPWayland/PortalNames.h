/*
 * Inline constants give the portal code one shared spelling of the service, the object path and
 * the interface names used in its calls.
 */
#pragma once
// The desktop portal's bus names.

#include <QString>

namespace kp::Portal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
// Belongs to the object of a single request: PortalRequest listens for Response and calls Close on
// that object's path, not on objectPath.
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
inline const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
inline const QString globalShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
inline const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
inline const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");

} // namespace kp::Portal
