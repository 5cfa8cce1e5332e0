/*
 * Wraps the xcb connection that Qt already opened, settles which screen to use and answers what
 * the server supports. A session is a small value made afresh where it is needed: it borrows the
 * connection and shares one atom cache with the other sessions on it. The visual check reads setup
 * data that xcb already holds, while sync() costs a round trip.
 */
#include "KPX11/X11Session.h"

#include <QGuiApplication>

#include <map>
#include <mutex>

namespace kp {

namespace {

// Returns null for a number that is negative or past the last screen, which both callers use as
// their range check.
xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == number) return it.data;
    }
    return nullptr;
}

// One atom cache per connection, so that sessions made at different places share what they interned.
std::shared_ptr<AtomCache> cacheFor(xcb_connection_t* c) {
    static std::mutex mutex;
    static std::map<xcb_connection_t*, std::weak_ptr<AtomCache>> caches;
    // The lock covers lookup and creation together, so two threads cannot each make a cache for
    // the same connection. The map holds weak pointers: a cache dies with its last session, and
    // the next call finds the expired slot and fills it again.
    std::lock_guard lock(mutex);
    auto& slot = caches[c];
    auto cache = slot.lock();
    if (!cache) {
        cache = std::make_shared<AtomCache>(c);
        slot = cache;
    }
    return cache;
}

} // namespace

std::optional<X11Session> X11Session::fromApplication() {
    if (!qGuiApp) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return std::nullopt;
    xcb_connection_t* c = x11->connection();
    if (xcb_connection_has_error(c)) return std::nullopt;
    // Qt always uses the display's default screen.
    auto* setup = xcb_get_setup(c);
    if (!setup || xcb_setup_roots_length(setup) < 1) return std::nullopt;
    // Only the screen suffix matters here: ":0.1" gives screen 1 and ":0" gives screen 0.
    const char* display = std::getenv("DISPLAY");
    int screenNumber = 0;
    if (display) {
        int displayNumber = 0;
        char* host = nullptr;
        if (xcb_parse_display(display, &host, &displayNumber, &screenNumber)) std::free(host);
    }
    // Screen 0 exists, because the root count was checked above.
    if (!screenOf(c, screenNumber)) screenNumber = 0;
    return X11Session(c, screenNumber);
}

X11Session::X11Session(xcb_connection_t* connection, int screenNumber)
    : connection_(connection), screen_(screenOf(connection, screenNumber)), atoms_(cacheFor(connection)) {
    // root() dereferences screen_ without a check, so the connection passed in must have at least
    // one screen.
    if (!screen_) screen_ = screenOf(connection, 0);
}

bool X11Session::hasWordPixels(xcb_visualid_t visual, std::uint8_t depth) const {
    int bitsPerPixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection_)); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) bitsPerPixel = f.data->bits_per_pixel;
    }
    // Depth alone does not tell the pixel size: depth 24 may be stored in 24 or in 32 bits. A
    // depth the server does not list leaves 0 and is refused here too.
    if (bitsPerPixel != 32) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != visual) continue;
            return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                   v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        }
    }
    return false;
}

bool X11Session::hasExtension(xcb_extension_t* extension) const {
    // xcb remembers the answer for each connection, so only the first question about an extension
    // may have to wait for the server.
    const auto* data = xcb_get_extension_data(connection_, extension);
    return data && data->present;
}

std::optional<std::uint8_t> X11Session::firstEvent(xcb_extension_t* extension) const {
    const auto* data = xcb_get_extension_data(connection_, extension);
    if (!data || !data->present) return std::nullopt;
    return data->first_event;
}

X11Status X11Session::sync() const {
    // The focus itself is of no interest. The server handles one client's requests in order, so a
    // reply to this small request proves that the earlier ones were processed.
    auto reply = fetchReply(connection_, xcb_get_input_focus(connection_), xcb_get_input_focus_reply);
    if (!reply) return std::unexpected(reply.error());
    return {};
}

} // namespace kp
