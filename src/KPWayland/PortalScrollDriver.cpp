#include "KPWayland/PortalScrollDriver.h"

#include "KPWayland/WaylandScreens.h"

namespace kp {

namespace {

// How long the pointer stays over the window after a scroll. The portal hands the scroll and the motion
// after it on to the compositor without waiting for either: posted together, the motion may take the
// pointer off the window before the window has had the scroll, which is then lost (GNOME Shell 43 lost
// every one of a run that way, on a window that had not been scrolled before).
constexpr auto scrollDelivery = std::chrono::milliseconds(100);

} // namespace

PortalScrollDriver::PortalScrollDriver(std::shared_ptr<RemoteDesktopSession> session)
    : session_(std::move(session)) {
    parking_.setSingleShot(true);
    parking_.setInterval(scrollDelivery);
    QObject::connect(&parking_, &QTimer::timeout, &parking_, [this] {
        if (canPost()) pointer_ = toCorner();
    });
}

void PortalScrollDriver::scroll(std::int64_t deltaY, ScreenPoint, Target, Granularity granularity,
                                std::int64_t steps, double pointsPerClick) {
    // The portal's input goes to whatever is under the pointer: every target is the system-wide one.
    if (deltaY == 0 || steps < 1 || !canPost()) return;
    if (granularity == Granularity::lines) {
        const std::int64_t clicks = ScrollDriver::clicks(deltaY, pointsPerClick);
        session_->scrollClicks(static_cast<int>(deltaY < 0 ? -clicks : clicks));
    } else {
        // Spread over the steps, the remainder in the last, which ends the gesture.
        const std::int64_t each = deltaY / steps;
        for (std::int64_t i = 0; i < steps; ++i) {
            const bool last = i == steps - 1;
            session_->scrollPixels(static_cast<double>(last ? deltaY - each * (steps - 1) : each), last);
        }
    }
    // Portals draw the pointer into their screenshots: a moment later it goes to the desktop's far corner,
    // out of the frames, and waits there until the next step puts it back.
    parking_.start();
}

void PortalScrollDriver::warpPointer(ScreenPoint to) {
    if (!canPost()) return;
    // Not yet parked: it is still where the last step put it.
    parking_.stop();
    if (!pointer_) pointer_ = toCorner();
    session_->movePointer(to.x.value - pointer_->x.value, to.y.value - pointer_->y.value);
    pointer_ = to;
}

ScreenPoint PortalScrollDriver::toCorner() {
    // Further than the desktop is wide and high: the pointer stops in its bottom-right corner, which
    // desktops leave free of actions (the top-left one opens an overview on some).
    const QRect desktop = WaylandScreens::desktopBounds();
    const double far = 2.0 * (desktop.width() + desktop.height() + 1);
    session_->movePointer(far, far);
    // It stops on the last pixel, which is less than a point from the edge where the desktop lays its
    // monitors out in their pixels; it moves by points all the same.
    const QPointF corner = WaylandScreens::fromLayout(
        QPointF(desktop.x() + desktop.width() - 1, desktop.y() + desktop.height() - 1));
    return ScreenPoint(corner.x(), corner.y());
}

Task<bool> PortalScrollDriver::openSession(CancellationToken cancel) {
    // A new session's pointer may have been moved since: it is found again by its corner.
    parking_.stop();
    pointer_.reset();
    auto starting = session_->start(std::move(cancel));
    co_return co_await starting;
}

void PortalScrollDriver::closeSession() {
    parking_.stop();
    session_->close();
    pointer_.reset();
}

} // namespace kp
