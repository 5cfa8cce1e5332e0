// Proves the X test session: a real server is reachable and RandR reports its two monitors.
#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Runs even for a connection that failed to open: xcb still allocates one, and xcb_disconnect must
// release it.
struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

TEST(XServer, ReadsBothMonitorsWithRandR) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    int screenNumber = 0;
    // With a null name xcb reads DISPLAY, hence the assertion above.
    std::unique_ptr<xcb_connection_t, ConnectionCloser> conn(xcb_connect(nullptr, &screenNumber));
    // xcb_connect never returns null, so failure shows only here.
    ASSERT_EQ(xcb_connection_has_error(conn.get()), 0);

    const xcb_setup_t* setup = xcb_get_setup(conn.get());
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    ASSERT_NE(screen, nullptr);

    // The final 1 asks for active monitors only.
    auto cookie = xcb_randr_get_monitors(conn.get(), screen->root, 1);
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> reply(
        xcb_randr_get_monitors_reply(conn.get(), cookie, nullptr), &std::free);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->nMonitors, 2);

    auto it = xcb_randr_get_monitors_monitors_iterator(reply.get());
    int totalWidth = 0;
    for (; it.rem; xcb_randr_monitor_info_next(&it)) {
        EXPECT_EQ(it.data->height, 1080);
        EXPECT_EQ(it.data->y, 0);
        totalWidth += it.data->width;
    }
    // With both monitors at y 0, the widths add up to the screen's when they stand side by side
    // without gap or overlap.
    EXPECT_EQ(totalWidth, screen->width_in_pixels);
}

} // namespace
