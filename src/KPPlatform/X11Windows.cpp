#include "KPPlatform/X11Windows.h"

#include "KPPlatform/X11Properties.h"

#include <algorithm>

namespace kp::X11Windows {

namespace {

bool contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

} // namespace

std::vector<xcb_window_t> frontToBack(const X11Session& session) {
    auto list = X11Properties::readWindows(session, session.root(), "_NET_CLIENT_LIST_STACKING");
    if (!list) list = X11Properties::readWindows(session, session.root(), "_NET_CLIENT_LIST");
    if (!list) return {};
    // EWMH lists bottom to top.
    std::reverse(list->begin(), list->end());
    return *list;
}

std::optional<xcb_window_t> activeWindow(const X11Session& session) {
    auto active = X11Properties::readWindows(session, session.root(), "_NET_ACTIVE_WINDOW");
    if (!active || active->empty() || active->front() == XCB_WINDOW_NONE) return std::nullopt;
    return active->front();
}

std::optional<X11WindowInfo> describe(const X11Session& session, xcb_window_t window) {
    auto* c = session.connection();
    auto attributesCookie = xcb_get_window_attributes(c, window);
    auto geometryCookie = xcb_get_geometry(c, window);
    auto originCookie = xcb_translate_coordinates(c, window, session.root(), 0, 0);
    auto attributes = fetchReply(c, attributesCookie, xcb_get_window_attributes_reply);
    auto geometry = fetchReply(c, geometryCookie, xcb_get_geometry_reply);
    auto origin = fetchReply(c, originCookie, xcb_translate_coordinates_reply);
    if (!attributes || !geometry || !origin) return std::nullopt;
    if ((*attributes)->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;

    auto& atoms = session.atoms();
    if (auto state = X11Properties::readAtoms(session, window, "_NET_WM_STATE");
        state && contains(*state, atoms.atom("_NET_WM_STATE_HIDDEN"))) {
        return std::nullopt;
    }

    X11WindowInfo info;
    info.id = window;
    QRect frame((*origin)->dst_x, (*origin)->dst_y, (*geometry)->width, (*geometry)->height);
    if (auto extents = X11Properties::readUInt32s(session, window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        extents && extents->size() == 4) {
        // left, right, top, bottom
        frame.adjust(-static_cast<int>((*extents)[0]), -static_cast<int>((*extents)[2]),
                     static_cast<int>((*extents)[1]), static_cast<int>((*extents)[3]));
    }
    info.frame = frame;
    info.pid = X11Properties::readCardinal(session, window, "_NET_WM_PID");
    if (auto name = X11Properties::readUtf8(session, window, "_NET_WM_NAME")) {
        info.title = *name;
    } else if (auto legacy = X11Properties::readLatin1(session, window, "WM_NAME")) {
        info.title = *legacy;
    }
    auto types = X11Properties::readAtoms(session, window, "_NET_WM_WINDOW_TYPE");
    // EWMH: a managed window without a type is a normal one.
    info.isOrdinary = !types || types->empty() || contains(*types, atoms.atom("_NET_WM_WINDOW_TYPE_NORMAL")) ||
                      contains(*types, atoms.atom("_NET_WM_WINDOW_TYPE_DIALOG"));
    return info;
}

std::vector<X11WindowInfo> onScreen(const X11Session& session) {
    std::vector<X11WindowInfo> result;
    for (xcb_window_t w : frontToBack(session)) {
        if (auto info = describe(session, w)) result.push_back(std::move(*info));
    }
    return result;
}

} // namespace kp::X11Windows
