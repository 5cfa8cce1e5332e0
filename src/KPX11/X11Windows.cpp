/*
 * Reads the window manager's lists from the root window and describes windows in bulk, sending the
 * requests for all of them before waiting for the first answer. frontToBack() supplies the ids,
 * describeAll() gives one optional description per id in the same order, and onScreen() drops the
 * empty ones, which keeps the order front to back. A window may vanish between the listing and the
 * description; that shows as a failed reply and an empty entry. setSkipTaskbar() is the part that
 * changes state, through the window's property and a message to the window manager.
 */
#include "KPX11/X11Windows.h"

#include "KPX11/X11Properties.h"

#include <algorithm>

namespace kp::X11Windows {

namespace {

bool contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

} // namespace

std::vector<xcb_window_t> frontToBack(const X11Session& session) {
    auto list = X11Properties::readWindows(session, session.root(), "_NET_CLIENT_LIST_STACKING");
    // This list is in mapping order, oldest first, so after the reversal the newest window comes
    // first. That only approximates the real stacking.
    if (!list) list = X11Properties::readWindows(session, session.root(), "_NET_CLIENT_LIST");
    if (!list) return {};
    // EWMH lists bottom to top.
    std::reverse(list->begin(), list->end());
    return *list;
}

std::optional<xcb_window_t> activeWindow(const X11Session& session) {
    auto active = X11Properties::readWindows(session, session.root(), "_NET_ACTIVE_WINDOW");
    // The property can exist and hold None while no window is active, so a zero id counts as no
    // answer.
    if (!active || active->empty() || active->front() == XCB_WINDOW_NONE) return std::nullopt;
    return active->front();
}

namespace {

// Every request that describes one window, sent at once.
struct PendingWindow {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    // Translating (0, 0) gives the client's place on the root window. The x and y of the geometry
    // reply would not do: they are relative to the parent, often a frame window of the window
    // manager.
    xcb_translate_coordinates_cookie_t origin;
    X11Properties::Request state, extents, pid, name, legacyName, types;

    // Only sends; the waiting happens in answer(). That split lets describeAll() have the requests
    // for many windows under way at the same time.
    PendingWindow(const X11Session& session, xcb_window_t w)
        : window(w), attributes(xcb_get_window_attributes(session.connection(), w)),
          geometry(xcb_get_geometry(session.connection(), w)),
          origin(xcb_translate_coordinates(session.connection(), w, session.root(), 0, 0)),
          state(session, w, "_NET_WM_STATE", XCB_ATOM_ATOM),
          extents(session, w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL),
          pid(session, w, "_NET_WM_PID", XCB_ATOM_CARDINAL),
          name(session, w, "_NET_WM_NAME", session.atoms().atom("UTF8_STRING")),
          legacyName(session, w, "WM_NAME", XCB_GET_PROPERTY_TYPE_ANY),
          types(session, w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM) {}

    // To be called once for each object, since the reply to a cookie can be fetched only once.
    std::optional<X11WindowInfo> answer(const X11Session& session) {
        auto* c = session.connection();
        auto attributesReply = fetchReply(c, attributes, xcb_get_window_attributes_reply);
        auto geometryReply = fetchReply(c, geometry, xcb_get_geometry_reply);
        auto originReply = fetchReply(c, origin, xcb_translate_coordinates_reply);
        if (!attributesReply || !geometryReply || !originReply) return std::nullopt;
        // Viewable means that the window and all its ancestors are mapped, so a mapped client
        // inside an unmapped frame is left out too.
        if ((*attributesReply)->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;

        auto& atoms = session.atoms();
        // Some window managers keep a minimised window mapped, and the map state alone would let
        // it through.
        if (auto s = state.uint32s(); s && contains(*s, atoms.atom("_NET_WM_STATE_HIDDEN")))
            return std::nullopt;

        X11WindowInfo info;
        info.id = window;
        QRect frame((*originReply)->dst_x, (*originReply)->dst_y, (*geometryReply)->width,
                    (*geometryReply)->height);
        // The property's order differs from that of adjust(), hence the indexes 0, 2, 1, 3. A
        // client at (100, 130) of 800 x 600 with extents 2, 2, 30, 2 gets a frame at (98, 100) of
        // 804 x 632. The values are unsigned and must be cast before they are negated. Without
        // exactly four values the frame stays the bare client area.
        if (auto e = extents.uint32s(); e && e->size() == 4) {
            // left, right, top, bottom
            frame.adjust(-static_cast<int>((*e)[0]), -static_cast<int>((*e)[2]), static_cast<int>((*e)[1]),
                         static_cast<int>((*e)[3]));
        }
        info.frame = frame;
        if (auto p = pid.uint32s(); p && !p->empty()) info.pid = p->front();
        if (auto n = name.utf8()) {
            info.title = *n;
        } else if (auto legacy = legacyName.latin1()) {
            info.title = *legacy;
        }
        // A client may list several types, and one normal or dialog entry among them is enough.
        auto t = types.uint32s();
        // EWMH: a managed window without a type is a normal one.
        info.isOrdinary = !t || t->empty() || contains(*t, atoms.atom("_NET_WM_WINDOW_TYPE_NORMAL")) ||
                          contains(*t, atoms.atom("_NET_WM_WINDOW_TYPE_DIALOG"));
        return info;
    }
};

} // namespace

std::vector<std::optional<X11WindowInfo>> describeAll(const X11Session& session,
                                                      const std::vector<xcb_window_t>& windows) {
    std::vector<PendingWindow> pending;
    pending.reserve(windows.size());
    for (xcb_window_t w : windows)
        pending.emplace_back(session, w);
    // Puts the whole batch on the wire before the first answer is awaited.
    xcb_flush(session.connection());
    std::vector<std::optional<X11WindowInfo>> result;
    result.reserve(windows.size());
    for (auto& p : pending)
        result.push_back(p.answer(session));
    return result;
}

std::optional<X11WindowInfo> describe(const X11Session& session, xcb_window_t window) {
    // describeAll() returns exactly one entry per window asked for, so front() exists here.
    return std::move(describeAll(session, {window}).front());
}

std::vector<X11WindowInfo> onScreen(const X11Session& session) {
    std::vector<X11WindowInfo> result;
    for (auto& info : describeAll(session, frontToBack(session))) {
        if (info) result.push_back(std::move(*info));
    }
    return result;
}

void setSkipTaskbar(const X11Session& session, xcb_window_t window, bool skip) {
    xcb_connection_t* c = session.connection();
    AtomCache& atoms = session.atoms();
    atoms.prefetch({"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    const xcb_atom_t state = atoms.atom("_NET_WM_STATE");
    const xcb_atom_t taskbar = atoms.atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = atoms.atom("_NET_WM_STATE_SKIP_PAGER");
    // A missing atom would be sent as 0 and ask for a nameless state, so it is all three or
    // nothing.
    if (state == XCB_ATOM_NONE || taskbar == XCB_ATOM_NONE || pager == XCB_ATOM_NONE) return;

    auto attributes = fetchReply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply);
    if (!attributes) return; // the window is gone
    if ((*attributes)->map_state == XCB_MAP_STATE_UNMAPPED) {
        // Qt keeps the atoms it finds here when it maps the window and adds its own.
        std::vector<xcb_atom_t> current =
            X11Properties::readAtoms(session, window, "_NET_WM_STATE").value_or(std::vector<xcb_atom_t>{});
        // Both atoms are taken out first and put back only if wanted, so repeated calls add no
        // duplicates and foreign states survive. With skip set, [ABOVE, SKIP_TASKBAR] becomes
        // [ABOVE, SKIP_TASKBAR, SKIP_PAGER]; without it, [ABOVE] remains.
        std::erase_if(current, [&](xcb_atom_t a) { return a == taskbar || a == pager; });
        if (skip) current.insert(current.end(), {taskbar, pager});
        if (current.empty())
            xcb_delete_property(c, window, state);
        else
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(current.size()), current.data());
    }
    // Also for an unmapped window: a minimised one is still managed, and its manager keeps the state.
    constexpr std::uint32_t remove = 0, add = 1, fromApplication = 1;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = state;
    // One EWMH state message can carry two atoms under a single action, so taskbar and pager
    // change together.
    message.data.data32[0] = skip ? add : remove;
    message.data.data32[1] = taskbar;
    message.data.data32[2] = pager;
    message.data.data32[3] = fromApplication;
    // Sent to the root with both substructure masks, which is how EWMH reaches the window manager;
    // message.window still names the window to change. The client message structure is exactly the
    // 32 bytes that xcb_send_event copies, so it needs no separate buffer.
    xcb_send_event(c, 0, session.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

} // namespace kp::X11Windows
