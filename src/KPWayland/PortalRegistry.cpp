/*
 * Looks for the portal's host registry and registers the program's application id with it. A
 * version above zero counts as offered; a registration returns nothing on success and the bus
 * error as text on failure.
 */
#include "KPWayland/PortalRegistry.h"

#include "KPWayland/PortalNames.h"
#include "KPWayland/ScreenshotPortal.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace kp::PortalRegistry {

bool isOffered(const QDBusConnection& bus) {
    return portalVersion(bus, interface) > 0;
}

std::optional<QString> registerApplication(QDBusConnection bus, const QString& applicationID) {
    QDBusMessage call = QDBusMessage::createMethodCall(Portal::service, Portal::objectPath, interface,
                                                       QStringLiteral("Register"));
    call << applicationID << QVariantMap();
    // Blocks the calling thread for up to 5000 ms, so the outcome is known before the caller goes
    // on to its next portal call.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("the desktop portal did not register the program: %1")
            .arg(reply.errorMessage());
    return std::nullopt;
}

} // namespace kp::PortalRegistry
