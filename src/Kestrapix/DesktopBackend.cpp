#include "Kestrapix/DesktopBackend.h"

#include "KPWayland/WaylandSession.h"
#include "KPX11/X11Display.h"

#include <QByteArray>
#include <QList>

namespace kp::DesktopBackendChoice {

namespace {

DesktopBackend chosen = DesktopBackend::x11;

QByteArray requestedPlatform() {
    // Qt tries the platforms of the list in order ("wayland;xcb"), each maybe with options ("xcb:...").
    return qgetenv("QT_QPA_PLATFORM").split(';').front().split(':').front().trimmed();
}

} // namespace

std::expected<DesktopBackend, QString> choose() {
    const QByteArray requested = requestedPlatform();
    std::optional<QString> waylandProblem;
    // An explicit xcb is the user's choice of X11 (XWayland included); any other platform named is only
    // honoured where it is one of the two.
    if (requested != "xcb") {
        waylandProblem = WaylandSession::compositorProblem();
        if (!waylandProblem) waylandProblem = WaylandSession::portalProblem();
        if (!waylandProblem) {
            qputenv("QT_QPA_PLATFORM", "wayland");
            chosen = DesktopBackend::wayland;
            return chosen;
        }
    }
    if (requested.isEmpty() || requested.startsWith("wayland")) qputenv("QT_QPA_PLATFORM", "xcb");
    if (const auto problem = X11Display::problem()) {
        QString refusal = X11Display::refusal(*problem);
        if (waylandProblem && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            refusal += QStringLiteral(" (Wayland: %1.)").arg(*waylandProblem);
        return std::unexpected(refusal);
    }
    chosen = DesktopBackend::x11;
    return chosen;
}

DesktopBackend current() {
    return chosen;
}

QString name(DesktopBackend backend) {
    return backend == DesktopBackend::wayland ? QStringLiteral("Wayland (desktop portals)")
                                              : QStringLiteral("X11");
}

} // namespace kp::DesktopBackendChoice
