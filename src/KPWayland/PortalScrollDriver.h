#pragma once
// Scroll input in a Wayland session, through the portal's RemoteDesktop session where the desktop offers
// one; where it offers none, nothing is posted and scrolling captures scroll by hand. Wayland tells
// programs neither where the pointer is nor lets them place it: the pointer is moved relative to the
// corner of the desktop it is pushed into.

#include "KPCapture/ScrollDriver.h"
#include "KPWayland/RemoteDesktopSession.h"

#include <QTimer>

#include <memory>

namespace kp {

class PortalScrollDriver final : public ScrollDriver {
public:
    explicit PortalScrollDriver(std::shared_ptr<RemoteDesktopSession> session);

    void scroll(std::int64_t deltaY, ScreenPoint at, Target target, Granularity granularity,
                std::int64_t steps, double pointsPerClick) override;
    bool canPost() override { return session_->state() == RemoteDesktopSession::State::active; }
    std::optional<ScreenPoint> pointerLocation() override { return pointer_; }
    void warpPointer(ScreenPoint to) override;

    Access access() override { return session_->offered() ? Access::inSession : Access::never; }
    Task<bool> openSession(CancellationToken cancel) override;
    void closeSession() override;
    bool remembersGrant() override { return session_->remembersGrant(); }
    bool wasRefused() override { return session_->state() == RemoteDesktopSession::State::refused; }

private:
    // Pushes the pointer into the desktop's bottom-right corner; where it is then.
    ScreenPoint toCorner();

    std::shared_ptr<RemoteDesktopSession> session_;
    std::optional<ScreenPoint> pointer_;
    // Puts the pointer in the corner a moment after a scroll.
    QTimer parking_;
};

} // namespace kp
