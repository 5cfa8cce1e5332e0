#include "KPWayland/PortalScrollDriver.h"

#include "KPWayland/WaylandScreens.h"

namespace kp {

void PortalScrollDriver::scroll(std::int64_t deltaY, ScreenPoint, Target, Granularity granularity,
                                std::int64_t steps, double pointsPerClick) {
    // The portal's input goes to whatever is under the pointer: every target is the system-wide one.
    if (deltaY == 0 || steps < 1 || !canPost()) return;
    if (granularity == Granularity::lines) {
        const std::int64_t clicks = ScrollDriver::clicks(deltaY, pointsPerClick);
        session_->scrollClicks(static_cast<int>(deltaY < 0 ? -clicks : clicks));
        return;
    }
    // Pixel scrolling spread over the steps, the remainder in the last, which ends the gesture.
    const std::int64_t each = deltaY / steps;
    for (std::int64_t i = 0; i < steps; ++i) {
        const bool last = i == steps - 1;
        session_->scrollPixels(static_cast<double>(last ? deltaY - each * (steps - 1) : each), last);
    }
}

void PortalScrollDriver::warpPointer(ScreenPoint to) {
    if (!canPost()) return;
    const QRect desktop = WaylandScreens::desktopBounds();
    if (!pointer_) {
        // Further than the desktop is wide and high: the pointer stops at its top-left corner.
        const double far = 2.0 * (desktop.width() + desktop.height() + 1);
        session_->movePointer(-far, -far);
        pointer_ = ScreenPoint(desktop.x(), desktop.y());
    }
    session_->movePointer(to.x.value - pointer_->x.value, to.y.value - pointer_->y.value);
    pointer_ = to;
}

Task<bool> PortalScrollDriver::openSession(CancellationToken cancel) {
    // A new session's pointer may have been moved since: it is found again by its corner.
    pointer_.reset();
    auto starting = session_->start(std::move(cancel));
    co_return co_await starting;
}

void PortalScrollDriver::closeSession() {
    session_->close();
    pointer_.reset();
}

} // namespace kp
