#pragma once
// The application's X11 connection as Qt opened it. Kestrapix never opens a second connection: events,
// selections and grabs then all belong to the one client the window manager and other programs see.

#include "KPX11/X11Atoms.h"
#include "KPX11/X11Reply.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace kp {

class X11Session final {
public:
    // The connection of the running QGuiApplication; none when Qt runs on another platform plugin
    // (offscreen, Wayland) or before the application object exists.
    static std::optional<X11Session> fromApplication();

    // For tools and tests that bring their own connection; the session does not own it.
    X11Session(xcb_connection_t* connection, int screenNumber);

    xcb_connection_t* connection() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }

    // Atoms are interned once per connection and shared by every copy of the session.
    AtomCache& atoms() const { return *atoms_; }

    bool hasExtension(xcb_extension_t* extension) const;
    // Whether pixels of this visual at this depth travel as 32-bit TrueColor words 0x__RRGGBB (in the
    // server's byte order): the one layout the program reads from and writes to the server.
    bool hasWordPixels(xcb_visualid_t visual, std::uint8_t depth) const;
    // The first event code of an extension, to recognise its events in a native event filter.
    std::optional<std::uint8_t> firstEvent(xcb_extension_t* extension) const;

    // Sends nothing; waits until the server has handled everything sent so far.
    X11Status sync() const;

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    std::shared_ptr<AtomCache> atoms_;
};

} // namespace kp
