/*
 * Checks the watch on notification windows against a live X server, whose screen is read back as
 * pixels. The helper classes act as other programs: each opens its own xcb connection, one to put
 * up a red notification, the other to show a blue page that repaints late. The first two tests
 * wait until the expected colours are on the screen before they start a watch, so that the watch
 * begins from a known picture. They then check how the wait for the notification to go ends, while
 * the last test checks which windows count at all.
 */
#include "KPX11/X11NotificationWindows.h"
#include "KPX11/X11ScreenReader.h"

#include "../EventPump.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <xcb/xcb.h>

#include <string>

namespace kp {
namespace {

using namespace std::chrono_literals;

// A notification service's window, as one draws it: unmanaged, typed as a notification, on a connection
// of its own.
class Bubble {
public:
    // The type is set before the window is mapped, so whoever sees it appear can already tell that
    // it is a notification.
    Bubble(const QRect& at, const char* type = "_NET_WM_WINDOW_TYPE_NOTIFICATION")
        : c_(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id_ = xcb_generate_id(c_);
        // The values must follow the order of the mask's bits, not of the flags as written: back
        // pixel first (red), then override-redirect, which keeps a window manager from managing
        // the window.
        const std::uint32_t values[] = {0xff0000, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<std::int16_t>(at.x()),
                          static_cast<std::int16_t>(at.y()), static_cast<std::uint16_t>(at.width()),
                          static_cast<std::uint16_t>(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const xcb_atom_t property = atom("_NET_WM_WINDOW_TYPE"), kind = atom(type);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, property, XCB_ATOM_ATOM, 32, 1, &kind);
        show();
    }
    ~Bubble() { xcb_disconnect(c_); }
    Bubble(const Bubble&) = delete;
    Bubble& operator=(const Bubble&) = delete;

    void show() {
        xcb_map_window(c_, id_);
        // A round trip rather than a flush: the server handles one connection's requests in order,
        // so once this reply is here the window is mapped. The reply is allocated by xcb and has
        // to be freed.
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    void hide() {
        // Only sends the request, without waiting for the server, so the window may still be
        // mapped when this returns.
        xcb_unmap_window(c_, id_);
        xcb_flush(c_);
    }
    // Owns the selection a compositing manager holds while it draws the screen.
    void actAsCompositor() {
        // The server drops the ownership when the owning connection closes, so the pretence ends
        // with this object. The round trip that follows makes sure the selection is held before
        // the caller goes on.
        xcb_set_selection_owner(c_, id_, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    // Blocks for the server's answer. The 0 asks it to create the name if nobody has interned it
    // yet; without a reply the result is XCB_ATOM_NONE.
    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    xcb_connection_t* c_;
    xcb_window_t id_ = XCB_WINDOW_NONE;
};

// Gives a null image when the read fails. RGB32 makes each pixel opaque, so it can be compared
// with a qRgb value directly.
QImage shown(X11ScreenReader& reader, const QRect& rect) {
    auto shot = reader.read(rect);
    return shot ? shot->convertToFormat(QImage::Format_RGB32) : QImage();
}

// Looks at the middle pixel only: for a rectangle of 320 by 60 that is (160, 30).
bool showsRed(X11ScreenReader& reader, const QRect& rect) {
    return shown(reader, rect).pixel(rect.width() / 2, rect.height() / 2) == qRgb(255, 0, 0);
}

// Another program's window without a background, which draws itself plain blue a while after each
// exposure, as a busy program does: until then the screen keeps whatever was over it.
class SlowPainter : public QObject {
public:
    static constexpr QRgb blue = qRgb(0, 0, 255);
    explicit SlowPainter(const QRect& at) : area(at), c_(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id_ = xcb_generate_id(c_);
        // In the order of the mask's bits again. Without a background the server paints nothing
        // when the window is uncovered, so the old pixels stay. Exposures are selected at creation
        // so that the one caused by mapping is not missed.
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<std::int16_t>(at.x()),
                          static_cast<std::int16_t>(at.y()), static_cast<std::uint16_t>(at.width()),
                          static_cast<std::uint16_t>(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        gc_ = xcb_generate_id(c_);
        const std::uint32_t colour = 0x0000ff;
        xcb_create_gc(c_, gc_, id_, XCB_GC_FOREGROUND, &colour);
        xcb_map_window(c_, id_);
        xcb_flush(c_);
        // Qt does not watch this connection, so a timer polls it. The page is therefore painted
        // only while the test runs the Qt event loop.
        startTimer(1);
    }
    ~SlowPainter() override { xcb_disconnect(c_); }
    const QRect area;

protected:
    void timerEvent(QTimerEvent*) override {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            // The top bit marks events sent by another client and is masked off before the type is
            // compared. Each exposure gets a paint of its own 40 ms later; with this object as
            // context, a paint still pending when it is destroyed is dropped.
            if ((event->response_type & 0x7f) == XCB_EXPOSE)
                QTimer::singleShot(40ms, this, [this] { paint(); });
            free(event);
        }
    }

private:
    void paint() {
        const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(area.width()),
                                  static_cast<std::uint16_t>(area.height())};
        xcb_poly_fill_rectangle(c_, id_, gc_, 1, &all);
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    xcb_window_t id_ = XCB_WINDOW_NONE;
    xcb_gcontext_t gc_ = 0;
};

// A null image has no pixels to fail on, so the last line is what keeps a failed read from
// counting as blue.
bool allBlue(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != SlowPainter::blue) return false;
        }
    }
    return !image.isNull();
}

TEST(X11NotificationWindows, TheWatchEndsOnceWhatANotificationCoveredIsDrawnAgain) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session);
    SlowPainter page(QRect(200, 150, 400, 300));
    // The page must have finished its first painting, or a late one could be mistaken for the
    // repaint after the bubble.
    ASSERT_TRUE(test::pumpUntil([&] { return allBlue(shown(reader, page.area)); }, 5000));
    // Over the page, and partly off it onto the bare root.
    const QRect place(500, 180, 320, 60);
    // The page covers x 200 to 599 and the bubble 500 to 819, so 100 columns lie over the page and
    // 220 beside it. Only the page's part is ever drawn again by a program.
    Bubble bubble(place);
    ASSERT_TRUE(test::pumpUntil([&] { return showsRed(reader, place); }, 5000));

    // Started while the bubble is still up, since the watch has to find it in order to wait for
    // it.
    const auto watch = X11NotificationWindows::watch(*session);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(watch->foundAny());
    bubble.hide();
    // The unmapping alone is not enough: the page keeps the red pixels until its paint some 40 ms
    // later, and the watch has to outlast that.
    EXPECT_TRUE(kp::waitFor(watch->cleared(5s)));
    // At once: no further wait stands between the watch and a read of the page.
    EXPECT_TRUE(allBlue(shown(reader, page.area)));
}

TEST(X11NotificationWindows, ANotificationThatStaysIsWaitedForOnlyUntilTheLimit) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session);
    const QRect place(250, 200, 200, 50);
    Bubble bubble(place);
    ASSERT_TRUE(test::pumpUntil([&] { return showsRed(reader, place); }, 5000));
    const auto watch = X11NotificationWindows::watch(*session);
    ASSERT_TRUE(watch && watch->foundAny());
    // The bubble is never hidden, so the wait can end only by its limit and has to report that the
    // screen did not clear.
    EXPECT_FALSE(kp::waitFor(watch->cleared(100ms)));
}

TEST(X11NotificationWindows, OnlyNotificationWindowsOnScreenAreWatchedAndNoneUnderACompositor) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session);
    {
        // One window is on the screen but of another type, the other has the right type but is
        // unmapped. Each fails just one condition, and the watch is still made, only with nothing
        // found.
        Bubble menu(QRect(100, 100, 80, 40), "_NET_WM_WINDOW_TYPE_POPUP_MENU");
        Bubble hidden(QRect(300, 100, 80, 40));
        hidden.hide();
        const auto watch = X11NotificationWindows::watch(*session);
        ASSERT_TRUE(watch);
        EXPECT_FALSE(watch->foundAny());
    }
    // Under a compositing manager the screen is its picture, drawn after the damage the server reports.
    Bubble bubble(QRect(100, 100, 80, 40));
    // The bubble is mapped and typed as a notification, so the compositor is the only reason for
    // getting no watch at all, as opposed to one that found nothing.
    bubble.actAsCompositor();
    EXPECT_FALSE(X11NotificationWindows::watch(*session));
}

} // namespace
} // namespace kp
