#pragma once

// The other clients of the test X server a test drives: xdotool, which types, clicks and finds windows
// through the server as a user's input would arrive, and a bare client of the test's own that holds key
// grabs as another program would.

#include "KPX11/X11Reply.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

#include <xcb/xcb.h>

namespace kp::test {

// Runs xdotool with `arguments`; true when it succeeded.
inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

// What xdotool prints for `arguments`, white space at either end left out.
inline QString xdotoolOutput(const QStringList& arguments) {
    QProcess run;
    run.start("xdotool", arguments);
    run.waitForFinished(5000);
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// A window's place and size on the screen, as xdotool reports them.
inline QRect geometryOf(const QString& window) {
    QRect rect(-1, -1, 0, 0);
    for (const QString& line : xdotoolOutput({"getwindowgeometry", "--shell", window}).split(u'\n')) {
        const int value = line.section(u'=', 1).toInt();
        if (line.startsWith("X=")) rect.moveLeft(value);
        if (line.startsWith("Y=")) rect.moveTop(value);
        if (line.startsWith("WIDTH=")) rect.setWidth(value);
        if (line.startsWith("HEIGHT=")) rect.setHeight(value);
    }
    return rect;
}

// Another program on the same display, with a connection of its own; its grabs go with it.
class OtherX11Client final {
public:
    OtherX11Client() : c_(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherX11Client() { xcb_disconnect(c_); }
    OtherX11Client(const OtherX11Client&) = delete;
    OtherX11Client& operator=(const OtherX11Client&) = delete;

    // Whether the server granted the grab (BadAccess when another client holds it); a granted one is held
    // until this client goes.
    bool grab(xcb_keycode_t key, std::uint16_t modifiers) {
        if (root_ == XCB_NONE) return false;
        const bool granted = checkRequest(c_, xcb_grab_key_checked(c_, 1, root_, modifiers, key,
                                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))
                                 .has_value();
        xcb_flush(c_);
        return granted;
    }
    // Whether the grab could be taken now; it is released again at once.
    bool canGrab(xcb_keycode_t key, std::uint16_t modifiers) {
        const bool granted = grab(key, modifiers);
        if (granted) xcb_ungrab_key(c_, key, root_, modifiers);
        xcb_flush(c_);
        return granted;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
};

} // namespace kp::test
