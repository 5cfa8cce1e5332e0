#pragma once
// The notification service's windows on an X server that draws the screen itself: top-level windows of
// the notification type that are on screen, each watched until it leaves and the damage the server
// reports has covered its place again. Under a compositing manager the screen is the compositor's picture,
// drawn later and perhaps faded out, so there is no watch there.

#include "KPPlatform/NotificationWindows.h"
#include "KPX11/X11Session.h"

#include <memory>

namespace kp::X11NotificationWindows {

// None off X11, without the DAMAGE extension, or under a compositing manager.
std::unique_ptr<NotificationWindowsWatch> watch();
std::unique_ptr<NotificationWindowsWatch> watch(const X11Session& session);

} // namespace kp::X11NotificationWindows
