/*
 * Turns a scroll distance into wheel button clicks and delivers them in one of two ways: as XTEST
 * input, which the server handles like a real device at the pointer, or as synthetic button events
 * sent straight to one process's window. The second way maps the point to native pixels, finds the
 * front-most window there and gives up if it belongs to another process. Every operation fetches
 * the session anew and, without one, does nothing or returns an empty or false result. The pointer
 * functions convert between screen points and root coordinates.
 */
#include "KPX11/X11ScrollDriver.h"

#include "KPX11/X11PointMapping.h"

#include "KPX11/X11Reply.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kp {

namespace {

// Core protocol wheel buttons: 4 away from the user (content moves back), 5 towards the user.
constexpr std::uint8_t wheelBack = 4;
constexpr std::uint8_t wheelForward = 5;

// The click lands wherever the pointer is at that moment: for button events XTEST ignores the root
// window and the coordinates, so they stay zero. Both requests are only queued here; scroll()
// flushes them.
void fakeClick(xcb_connection_t* c, std::uint8_t button) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// The front-most client window of the process that contains the native point, with the point in its
// own coordinates.
struct ClientHit {
    xcb_window_t window = 0;
    QPoint local;
};

std::optional<ClientHit> clientOf(const X11Session& session, std::uint32_t pid, QPoint native) {
    for (const X11WindowInfo& info : X11Windows::onScreen(session)) {
        if (!info.frame.contains(native)) continue;
        // The list runs front to back, so the first frame that contains the point decides. Going
        // on would scroll a window that is hidden at this point. A window without a pid compares
        // unequal to every pid and ends the search as well.
        if (info.pid != pid) return std::nullopt; // covered by another application's window
        // The frame includes the window manager's decorations, so subtracting its corner would
        // give the wrong local point; the server translates from root to client coordinates
        // instead. A point on the title bar, 10 pixels above the client area, gives a local y of
        // -10.
        auto reply = fetchReply(session.connection(),
                                xcb_translate_coordinates(session.connection(), session.root(), info.id,
                                                          static_cast<std::int16_t>(native.x()),
                                                          static_cast<std::int16_t>(native.y())),
                                xcb_translate_coordinates_reply);
        if (!reply) return std::nullopt;
        return ClientHit{info.id, QPoint((*reply)->dst_x, (*reply)->dst_y)};
    }
    return std::nullopt;
}

void sendClick(const X11Session& session, const ClientHit& hit, QPoint native, std::uint8_t button) {
    for (std::uint8_t type : {std::uint8_t(XCB_BUTTON_PRESS), std::uint8_t(XCB_BUTTON_RELEASE)}) {
        // xcb_send_event copies exactly 32 bytes.
        alignas(4) char buffer[32];
        std::memset(buffer, 0, sizeof buffer);
        auto* event = reinterpret_cast<xcb_button_press_event_t*>(buffer);
        event->response_type = type;
        event->detail = button;
        event->time = XCB_CURRENT_TIME;
        event->root = session.root();
        event->event = hit.window;
        event->child = XCB_NONE;
        event->root_x = static_cast<std::int16_t>(native.x());
        event->root_y = static_cast<std::int16_t>(native.y());
        event->event_x = static_cast<std::int16_t>(hit.local.x());
        event->event_y = static_cast<std::int16_t>(hit.local.y());
        // The state field holds the buttons that were down just before the event: none for the
        // press, the button itself for the release. For button 5 the shift is 4, and 256 << 4 =
        // 4096 is XCB_BUTTON_MASK_5.
        event->state =
            type == XCB_BUTTON_RELEASE ? static_cast<std::uint16_t>(XCB_BUTTON_MASK_1 << (button - 1)) : 0;
        event->same_screen = 1;
        const std::uint32_t mask =
            type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE;
        // Goes to the clients that selected this event type on the window. With propagate at 0 the
        // server does not pass it on to parent windows when nobody did.
        xcb_send_event(session.connection(), 0, hit.window, mask, buffer);
    }
}

} // namespace

void X11ScrollDriver::scroll(std::int64_t deltaY, ScreenPoint at, Target target, Granularity,
                             std::int64_t steps, double pointsPerClick) {
    // A zero distance has no direction from which to choose a button.
    if (deltaY == 0 || steps < 1) return;
    auto session = X11Session::fromApplication();
    if (!session) return;
    const std::uint8_t button = deltaY > 0 ? wheelForward : wheelBack;
    const std::int64_t count = clicks(deltaY, pointsPerClick);
    if (std::holds_alternative<SystemWide>(target)) {
        if (!session->hasExtension(&xcb_test_id)) return;
        for (std::int64_t i = 0; i < count; ++i)
            fakeClick(session->connection(), button);
    } else {
        const auto native = X11PointMapping::toNative(at);
        if (!native) return;
        // Looked up once and reused for the whole burst, so the round trips do not grow with the
        // number of clicks.
        const auto hit = clientOf(*session, std::get<ToProcess>(target).pid, *native);
        if (!hit) return;
        for (std::int64_t i = 0; i < count; ++i)
            sendClick(*session, *hit, *native, button);
    }
    // xcb buffers requests, so without the flush the clicks could wait until something else is
    // sent.
    xcb_flush(session->connection());
}

bool X11ScrollDriver::canPost() {
    auto session = X11Session::fromApplication();
    // Speaks for the system-wide way only: sending to one process uses a core request and needs no
    // extension.
    return session && session->hasExtension(&xcb_test_id);
}

std::optional<ScreenPoint> X11ScrollDriver::pointerLocation() {
    auto session = X11Session::fromApplication();
    if (!session) return std::nullopt;
    auto reply = fetchReply(session->connection(), xcb_query_pointer(session->connection(), session->root()),
                            xcb_query_pointer_reply);
    if (!reply) return std::nullopt;
    return X11PointMapping::fromNative(QPoint((*reply)->root_x, (*reply)->root_y));
}

void X11ScrollDriver::warpPointer(ScreenPoint to) {
    auto session = X11Session::fromApplication();
    if (!session) return;
    const auto native = X11PointMapping::toNative(to);
    if (!native) return;
    // With no source window the move does not depend on where the pointer is now, and with the
    // root as destination the coordinates are absolute rather than an offset.
    xcb_warp_pointer(session->connection(), XCB_NONE, session->root(), 0, 0, 0, 0,
                     static_cast<std::int16_t>(native->x()), static_cast<std::int16_t>(native->y()));
    // The server applies the warp before any input posted after it; a sync makes a query see it too.
    (void)session->sync();
}

} // namespace kp
