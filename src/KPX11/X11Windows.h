#pragma once
// The window manager's view of top-level windows, read through EWMH on the root window and the clients.

#include "KPX11/X11Session.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kp {

struct X11WindowInfo {
    xcb_window_t id = 0;              // the client window, as the window manager's lists name it
    QRect frame;                      // root-window pixels, the window manager's decorations included
    std::optional<std::uint32_t> pid; // _NET_WM_PID, when the client sets it
    QString title;                    // _NET_WM_NAME, else WM_NAME, else empty
    bool isOrdinary = false;          // a normal or dialog window (not a dock, desktop, menu, tooltip...)

    bool operator==(const X11WindowInfo&) const = default;
};

namespace X11Windows {

// Client windows front to back (_NET_CLIENT_LIST_STACKING reversed; _NET_CLIENT_LIST when the window
// manager keeps no stacking list). Empty without a window manager.
std::vector<xcb_window_t> frontToBack(const X11Session& session);

std::optional<xcb_window_t> activeWindow(const X11Session& session);

// None when the window is gone, unmapped or minimised.
std::optional<X11WindowInfo> describe(const X11Session& session, xcb_window_t window);
// describe() of each window, in order; the requests for all of them share one round trip.
std::vector<std::optional<X11WindowInfo>> describeAll(const X11Session& session,
                                                      const std::vector<xcb_window_t>& windows);

// Every window of frontToBack() that describe() accepts, front to back.
std::vector<X11WindowInfo> onScreen(const X11Session& session);

// Keeps one of this client's own top-level windows out of the taskbar and the window switcher, or lets it
// back in (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER). A window on screen asks the window
// manager, which owns the state of a managed window; an unmapped one also carries the state in its own
// property, which the window manager reads when the window is mapped.
void setSkipTaskbar(const X11Session& session, xcb_window_t window, bool skip);

} // namespace X11Windows
} // namespace kp
