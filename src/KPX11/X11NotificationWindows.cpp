/*
 * Finds the notification windows on screen and tells when the screen beneath them has been drawn
 * again. A watch is built from a list of their places, then events drive it: an unmap or destroy
 * marks a window as gone, and damage reported after that is added up over its place. The waiting
 * coroutine only polls this state, so the application's event loop must run between polls. The
 * watch has to exist before the windows are closed, or their leaving goes unseen.
 */
#include "KPX11/X11NotificationWindows.h"

#include "KPX11/X11EventFilter.h"
#include "KPX11/X11Properties.h"

#include <QRect>
#include <QRegion>

#include <xcb/damage.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kp::X11NotificationWindows {

namespace {

using Clock = std::chrono::steady_clock;

// A client may draw what was under a window in more than one request (a background, then its content):
// the screen counts as drawn once nothing there has changed for this long after it was all covered.
constexpr std::chrono::milliseconds drawnQuietly{3};
constexpr std::chrono::milliseconds pollEvery{1};

struct Bubble {
    xcb_window_t window = XCB_WINDOW_NONE;
    QRect place; // root-window pixels, the border included
    bool gone = false;
    QRegion drawnSince; // what the server reported drawn over the place since the window left
};

int screenNumber(const X11Session& session) {
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(session.connection())); it.rem;
         xcb_screen_next(&it), ++number) {
        if (it.data->root == session.root()) return number;
    }
    return 0;
}

// By convention a compositing manager owns a selection named after the screen's number, so an
// owner of `_NET_WM_CM_S0` means screen 0 is composited.
bool composited(const X11Session& session) {
    xcb_connection_t* c = session.connection();
    const xcb_atom_t selection = session.atoms().atom("_NET_WM_CM_S" + std::to_string(screenNumber(session)));
    if (selection == XCB_ATOM_NONE) return false;
    auto owner = fetchReply(c, xcb_get_selection_owner(c, selection), xcb_get_selection_owner_reply);
    return owner && (*owner)->owner != XCB_WINDOW_NONE;
}

// The root's children that are on screen and typed as notifications, bottom to top.
std::vector<Bubble> notificationWindows(const X11Session& session) {
    xcb_connection_t* c = session.connection();
    auto tree = fetchReply(c, xcb_query_tree(c, session.root()), xcb_query_tree_reply);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree->get());
    const int count = xcb_query_tree_children_length(tree->get());

    // All requests go out before the first reply is awaited, so the whole list costs about one
    // round trip instead of one for each window.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    attributes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<xcb_window_t> shown;
    for (int i = 0; i < count; ++i) {
        auto reply = fetchReply(c, attributes[static_cast<std::size_t>(i)], xcb_get_window_attributes_reply);
        if (reply && (*reply)->map_state == XCB_MAP_STATE_VIEWABLE) shown.push_back(children[i]);
    }

    // The same batching for the second round, which asks only about windows that passed the first.
    struct Pending {
        xcb_window_t window;
        X11Properties::Request types;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Pending> pending;
    pending.reserve(shown.size());
    for (xcb_window_t w : shown)
        pending.push_back({w, X11Properties::Request(session, w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
                           xcb_get_geometry(c, w)});
    const xcb_atom_t notification = session.atoms().atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
    std::vector<Bubble> found;
    for (Pending& p : pending) {
        auto types = p.types.uint32s();
        // Fetched before either answer is judged, so that a window without a type leaves no
        // geometry reply waiting on the connection.
        auto geometry = fetchReply(c, p.geometry, xcb_get_geometry_reply);
        if (!types || !geometry || notification == XCB_ATOM_NONE) continue;
        // A window may list several types in order of preference; the notification type counts
        // wherever it stands.
        if (std::find(types->begin(), types->end(), notification) == types->end()) continue;
        // X gives the outer corner of the border and the size without it. A window at x 1900, 100
        // wide with a border of 2, spans 104 pixels; on a screen 1920 wide 20 of them are kept.
        const auto& g = **geometry;
        // What lies off the screen is never drawn again.
        const QRect place =
            QRect(g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width) &
            QRect(0, 0, session.screen()->width_in_pixels, session.screen()->height_in_pixels);
        if (!place.isEmpty()) found.push_back({p.window, place, false, QRegion()});
    }
    return found;
}

class Watch final : public NotificationWindowsWatch {
public:
    Watch(const X11Session& session, std::uint8_t damageEvent, std::vector<Bubble> bubbles)
        : c_(session.connection()), bubbles_(std::move(bubbles)) {
        // Nothing is set up on the server for an empty list, and the destructor returns early on
        // the same test.
        if (bubbles_.empty()) return;
        const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        for (const Bubble& b : bubbles_) {
            // A window that has just gone answers with an error nobody needs to see.
            xcb_discard_reply(
                c_,
                xcb_change_window_attributes_checked(c_, b.window, XCB_CW_EVENT_MASK, &structure).sequence);
        }
        damage_ = xcb_generate_id(c_);
        // Raw rectangles report each drawing as it happens, so the damage never has to be
        // subtracted to get further events.
        xcb_damage_create(c_, damage_, session.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);

        const auto left = [this](xcb_window_t window) {
            for (Bubble& b : bubbles_) {
                if (b.window == window) b.gone = true;
            }
        };
        // Returning false leaves the event to other listeners, who may follow the same window;
        // damage events carrying this watch's own id are consumed instead.
        events_.addHandler(XCB_UNMAP_NOTIFY, [left](const xcb_generic_event_t& event) {
            left(reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window);
            return false;
        });
        events_.addHandler(XCB_DESTROY_NOTIFY, [left](const xcb_generic_event_t& event) {
            left(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
            return false;
        });
        events_.addHandler(
            static_cast<std::uint8_t>(damageEvent + XCB_DAMAGE_NOTIFY),
            [this](const xcb_generic_event_t& event) {
                const auto& notify = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
                if (notify.damage != damage_) return false;
                drawn(QRect(notify.area.x, notify.area.y, notify.area.width, notify.area.height));
                return true;
            });
        // Both are in place before the caller has the notification closed.
        (void)session.sync();
    }

    // Takes back the event selection and the damage object; the flush sends the requests now
    // rather than with some later one.
    ~Watch() override {
        if (bubbles_.empty()) return;
        const std::uint32_t none = 0;
        for (const Bubble& b : bubbles_) {
            xcb_discard_reply(
                c_, xcb_change_window_attributes_checked(c_, b.window, XCB_CW_EVENT_MASK, &none).sequence);
        }
        xcb_damage_destroy(c_, damage_);
        xcb_flush(c_);
    }

    bool foundAny() const override { return !bubbles_.empty(); }

    // The state is tested before the deadline, so a limit of zero still gets one look. The
    // coroutine uses this object after each pause, so the watch must outlive the task.
    Task<bool> cleared(std::chrono::milliseconds limit) override {
        const Clock::time_point deadline = Clock::now() + limit;
        while (!isClear(Clock::now())) {
            if (Clock::now() >= deadline) co_return false;
            auto pause = sleepFor(pollEvery);
            co_await pause;
        }
        co_return true;
    }

private:
    void drawn(const QRect& area) {
        bool over = false;
        for (Bubble& b : bubbles_) {
            const QRect part = area & b.place;
            if (part.isEmpty()) continue;
            over = true;
            // Drawing while the window is still up may be the window's own, so it does not count
            // as cover.
            if (b.gone) b.drawnSince += part;
        }
        // Restarts the quiet period even for drawing that came before the window left.
        if (over) lastDrawnOver_ = Clock::now();
    }

    bool isClear(Clock::time_point now) const {
        for (const Bubble& b : bubbles_) {
            // The whole place must be covered: if 300 by 60 pixels of a 300 by 100 place were
            // reported, a strip of 300 by 40 remains and the wait goes on.
            if (!b.gone || !(QRegion(b.place) - b.drawnSince).isEmpty()) return false;
        }
        // With the last drawing at 12 ms, the place is clear from 15 ms on. If nothing was drawn
        // the time is still the clock's epoch, so an empty list does not wait.
        return now - lastDrawnOver_ >= drawnQuietly;
    }

    xcb_connection_t* c_;
    std::vector<Bubble> bubbles_;
    xcb_damage_damage_t damage_ = 0;
    Clock::time_point lastDrawnOver_{};
    // Declared last and so destroyed first, before the fields its handlers reach through `this`.
    X11EventFilter events_;
};

} // namespace

std::unique_ptr<NotificationWindowsWatch> watch() {
    const auto session = X11Session::fromApplication();
    if (!session) return nullptr;
    return watch(*session);
}

std::unique_ptr<NotificationWindowsWatch> watch(const X11Session& session) {
    const auto damageEvent = session.firstEvent(&xcb_damage_id);
    if (!damageEvent || composited(session)) return nullptr;
    xcb_connection_t* c = session.connection();
    // The extension takes no request of a client that has not said which version it speaks.
    if (!fetchReply(c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
                    xcb_damage_query_version_reply))
        return nullptr;
    // An empty list still gives a watch, whose `foundAny` is false; null is kept for a screen that
    // cannot be watched.
    return std::make_unique<Watch>(session, *damageEvent, notificationWindows(session));
}

} // namespace kp::X11NotificationWindows
