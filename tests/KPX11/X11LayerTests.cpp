/*
 * Exercises the X11 layer against the test's X server: atoms, checked requests and replies,
 * properties, window descriptions and event filtering, and at the end the permission probe. The
 * fixture gives each of its tests a fresh window to hang properties on. Its requests go out on the
 * connection Qt uses, so the events they cause come in through Qt's event loop, and a read sent
 * after a write sees the new value. The identifier 0x1fffffff stands for a window that does not
 * exist, which has to end in an error or an empty result.
 */
#include "KPX11/X11EventFilter.h"
#include "KPX11/X11Properties.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <xcb/xtest.h>

#include <cstring>

namespace kp {
namespace {

class X11Layer : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = X11Session::fromApplication();
        ASSERT_TRUE(s.has_value()) << "needs QT_QPA_PLATFORM=xcb";
        session.emplace(*s);
        c = session->connection();
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, session->root(), 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at its assertion, and c is then still null.
        if (c) xcb_destroy_window(c, window);
        // xcb only buffers requests; without the flush the window could outlive its test.
        if (c) xcb_flush(c);
    }
    void setProperty(std::string_view name, xcb_atom_t type, int format, const void* data,
                     std::uint32_t count) {
        setProperty(window, name, type, format, data, count);
    }
    void setProperty(xcb_window_t w, std::string_view name, xcb_atom_t type, int format, const void* data,
                     std::uint32_t count) {
        // The count is in elements of the given format, not in bytes: 1 for a 32-bit process
        // number, 8 for the UTF-8 bytes of "Fenêtre". Replace mode discards an older value along
        // with its type.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, session->atoms().atom(name), type,
                            static_cast<std::uint8_t>(format), count, data);
    }

    std::optional<X11Session> session;
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
};

TEST_F(X11Layer, AtomsAreInternedOnceAndNamedBack) {
    session->atoms().prefetch({"_NET_WM_NAME", "KP_TEST_ATOM"});
    const xcb_atom_t a = session->atoms().atom("KP_TEST_ATOM");
    EXPECT_NE(a, XCB_ATOM_NONE);
    EXPECT_EQ(session->atoms().atom("KP_TEST_ATOM"), a);
    // A second session on the same connection shares the cache.
    EXPECT_EQ(X11Session::fromApplication()->atoms().atom("KP_TEST_ATOM"), a);
    EXPECT_EQ(session->atoms().name(a), "KP_TEST_ATOM");
    EXPECT_EQ(session->atoms().name(XCB_ATOM_WM_NAME), "WM_NAME");
}

TEST_F(X11Layer, CheckedRequestTurnsAnXErrorIntoAStatus) {
    EXPECT_TRUE(checkRequest(c, xcb_map_window_checked(c, window)).has_value());
    // The checked form keeps the error for this call to collect; with the unchecked one it would
    // arrive among the events.
    auto status = checkRequest(c, xcb_map_window_checked(c, 0x1fffffff));
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().errorCode, XCB_WINDOW);
    EXPECT_EQ(status.error().majorOpcode, XCB_MAP_WINDOW);
    EXPECT_EQ(status.error().errorName(), "BadWindow");
    // 8 is the major opcode of MapWindow, and a core request has the minor opcode 0.
    EXPECT_EQ(status.error().message(), "The X server refused the request (BadWindow, request 8.0).");
    EXPECT_EQ(X11Error::connectionLost().message(), "The connection to the X server was lost.");
}

TEST_F(X11Layer, FetchedReplyCarriesTheErrorOfAGoneWindow) {
    auto reply = fetchReply(c, xcb_get_geometry(c, 0x1fffffff), xcb_get_geometry_reply);
    ASSERT_FALSE(reply.has_value());
    // GetGeometry accepts pixmaps as well as windows, so the server reports a bad drawable, not a
    // bad window.
    EXPECT_EQ(reply.error().errorName(), "BadDrawable");
}

TEST_F(X11Layer, PropertyReadersCheckTypeAndFormat) {
    const std::uint32_t pid = 4242;
    setProperty("_NET_WM_PID", XCB_ATOM_CARDINAL, 32, &pid, 1);
    const char* utf8 = "Fenêtre";
    setProperty("_NET_WM_NAME", session->atoms().atom("UTF8_STRING"), 8, utf8,
                static_cast<std::uint32_t>(std::strlen(utf8)));
    // 0xe9 is é in Latin-1. The array has no terminating zero, so the length 4 is what ends the
    // text.
    const char latin1[] = {'c', 'a', 'f', '\xe9'};
    setProperty("WM_NAME", XCB_ATOM_STRING, 8, latin1, 4);
    const xcb_window_t list[] = {1, 2, 3};
    setProperty("KP_TEST_LIST", XCB_ATOM_WINDOW, 32, list, 3);

    using namespace X11Properties;
    // No sync is needed: the server handles one connection's requests in order, so the reads see
    // the values set above.
    EXPECT_EQ(readCardinal(*session, window, "_NET_WM_PID"), 4242u);
    EXPECT_EQ(readUtf8(*session, window, "_NET_WM_NAME"), QString::fromUtf8("Fenêtre"));
    EXPECT_EQ(readLatin1(*session, window, "WM_NAME"), QString::fromUtf8("café"));
    EXPECT_EQ(readWindows(*session, window, "KP_TEST_LIST"), (std::vector<xcb_window_t>{1, 2, 3}));
    // Wrong type, missing property, gone window: no value.
    EXPECT_FALSE(readWindows(*session, window, "_NET_WM_PID").has_value());
    EXPECT_FALSE(readUtf8(*session, window, "WM_NAME").has_value());
    EXPECT_FALSE(readCardinal(*session, window, "KP_NOT_SET").has_value());
    EXPECT_FALSE(readCardinal(*session, 0x1fffffff, "_NET_WM_PID").has_value());
}

TEST_F(X11Layer, PendingPropertyRequestsAnswerEachTheirOwnQuestion) {
    const std::uint32_t pid = 77;
    setProperty("_NET_WM_PID", XCB_ATOM_CARDINAL, 32, &pid, 1);
    setProperty("WM_NAME", XCB_ATOM_STRING, 8, "abc", 3);
    // Sent together, answered in another order; the unread one is dropped without disturbing the others.
    X11Properties::Request name(*session, window, "WM_NAME", XCB_GET_PROPERTY_TYPE_ANY);
    X11Properties::Request unread(*session, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    X11Properties::Request number(*session, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    // When the type does not match, the server replies with the real type and no data, which has
    // to read as no value.
    X11Properties::Request wrongType(*session, window, "WM_NAME", XCB_ATOM_CARDINAL);
    // Sent third but read first: xcb matches replies to requests by sequence number, not by the
    // order of reading.
    EXPECT_EQ(number.uint32s(), (std::vector<std::uint32_t>{77}));
    EXPECT_FALSE(number.uint32s().has_value()); // an answer is taken once
    EXPECT_FALSE(wrongType.uint32s().has_value());
    EXPECT_EQ(name.latin1(), QStringLiteral("abc"));
    EXPECT_EQ(X11Properties::readCardinal(*session, window, "_NET_WM_PID"), 77u);
}

// Needs the window manager the harness starts: only managed windows are in its client list.
TEST_F(X11Layer, WindowsAreDescribedInTheOrderAskedEachWithItsOwnProperties) {
    // Only position and width vary, so a width later shows whose description came back. The
    // windows stay unmapped until the test maps them.
    auto makeWindow = [&](std::int16_t x, std::uint16_t width) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, session->root(), x, 40, width, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    };
    const xcb_window_t normal = makeWindow(50, 210), utility = makeWindow(400, 230),
                       unmapped = makeWindow(700, 90);
    const std::uint32_t pid = 4242;
    setProperty(normal, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, &pid, 1);
    const char* title = "Fenêtre";
    setProperty(normal, "_NET_WM_NAME", session->atoms().atom("UTF8_STRING"), 8, title,
                static_cast<std::uint32_t>(std::strlen(title)));
    setProperty(utility, "WM_NAME", XCB_ATOM_STRING, 8, "old name", 8);
    const xcb_atom_t utilityType = session->atoms().atom("_NET_WM_WINDOW_TYPE_UTILITY");
    setProperty(utility, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32, &utilityType, 1);
    xcb_map_window(c, normal);
    xcb_map_window(c, utility);
    xcb_flush(c);

    QElapsedTimer clock;
    clock.start();
    auto managed = [&] {
        const auto list = X11Windows::frontToBack(*session);
        return std::count(list.begin(), list.end(), normal) + std::count(list.begin(), list.end(), utility) ==
               2;
    };
    while (!managed() && clock.elapsed() < 5000)
        QThread::msleep(20);
    ASSERT_TRUE(managed()) << "the window manager did not take the windows";

    // Good, unmapped and missing windows are mixed, in an order unlike that of their creation.
    // Results are matched by index, so a failure must leave an empty place and not shift the rest.
    const auto infos = X11Windows::describeAll(*session, {utility, unmapped, 0x1fffffff, normal});
    ASSERT_EQ(infos.size(), 4u);
    ASSERT_TRUE(infos[0].has_value());
    EXPECT_EQ(infos[0]->id, utility);
    // No _NET_WM_NAME was set here, so the title has to come from WM_NAME.
    EXPECT_EQ(infos[0]->title, QStringLiteral("old name"));
    EXPECT_FALSE(infos[0]->pid.has_value());
    EXPECT_FALSE(infos[0]->isOrdinary);
    // The frame may add borders to the client area, so its width is only a lower bound.
    EXPECT_GE(infos[0]->frame.width(), 230);
    EXPECT_FALSE(infos[1].has_value()); // never mapped
    EXPECT_FALSE(infos[2].has_value()); // no such window
    ASSERT_TRUE(infos[3].has_value());
    EXPECT_EQ(infos[3]->id, normal);
    EXPECT_EQ(infos[3]->title, QString::fromUtf8("Fenêtre"));
    EXPECT_EQ(infos[3]->pid, 4242u);
    EXPECT_TRUE(infos[3]->isOrdinary); // no type: a normal window
    EXPECT_GE(infos[3]->frame.width(), 210);
    // Below 230 it cannot be the frame of the utility window, whose client area alone is that
    // wide.
    EXPECT_LT(infos[3]->frame.width(), 230);

    // One by one gives the same answers.
    EXPECT_EQ(X11Windows::describe(*session, normal), infos[3]);
    EXPECT_EQ(X11Windows::describe(*session, unmapped), std::nullopt);
    std::vector<xcb_window_t> shown;
    for (const auto& info : X11Windows::onScreen(*session))
        shown.push_back(info.id);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), normal), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), utility), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), unmapped), 0);

    for (xcb_window_t w : {normal, utility, unmapped})
        xcb_destroy_window(c, w);
    xcb_flush(c);
}

TEST_F(X11Layer, ExtensionsOfTheServerAreSeen) {
    EXPECT_TRUE(session->hasExtension(&xcb_test_id));
    EXPECT_TRUE(session->sync().has_value());
}

TEST_F(X11Layer, EventFilterDeliversByResponseTypeUntilConsumed) {
    X11EventFilter filter;
    int first = 0, second = 0;
    // Returns false, so the event goes on to the next handler; the second returns true and ends
    // the delivery.
    auto a = filter.addHandler(XCB_PROPERTY_NOTIFY, [&](const xcb_generic_event_t&) {
        ++first;
        return false;
    });
    filter.addHandler(XCB_PROPERTY_NOTIFY, [&](const xcb_generic_event_t&) {
        ++second;
        return true;
    });

    xcb_generic_event_t event{};
    // The high bit must not hinder the lookup: 28 | 0x80 is 156, which still has to find the
    // handlers for 28.
    event.response_type = XCB_PROPERTY_NOTIFY | 0x80; // as if sent with SendEvent
    EXPECT_TRUE(filter.dispatch(event));
    event.response_type = XCB_KEY_PRESS;
    EXPECT_FALSE(filter.dispatch(event));
    filter.removeHandler(a);
    event.response_type = XCB_PROPERTY_NOTIFY;
    EXPECT_TRUE(filter.dispatch(event));
    // The first handler ran only before its removal, the second for both property events, and
    // neither for the key press.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(X11Layer, EventFilterSeesRealEventsFromQtsConnection) {
    X11EventFilter filter;
    bool seen = false;
    filter.addHandler(XCB_PROPERTY_NOTIFY, [&](const xcb_generic_event_t& e) {
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        // Qt's connection may also bring property events of other windows, so only ours counts.
        if (p.window == window) seen = true;
        return false;
    });
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The server reports property changes only to clients that selected them, so this has to
    // precede the change.
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    const std::uint32_t value = 1;
    setProperty("KP_TEST_NOTIFY", XCB_ATOM_CARDINAL, 32, &value, 1);
    xcb_flush(c);
    QElapsedTimer timer;
    timer.start();
    while (!seen && timer.elapsed() < 5000) {
        // Qt reads the connection, so the filter sees the event only while Qt processes events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace kp

#include "KPPlatform/PermissionBroker.h"
#include "KPX11/X11PermissionProbe.h"

namespace kp {
namespace {

TEST(X11Permissions, AReadableRootAndXTestGrantBoth) {
    PermissionBroker broker(std::make_unique<X11PermissionProbe>(), std::make_shared<InMemoryMarkerStore>());
    // The screen-recording check is a coroutine and has to be waited for; the accessibility check
    // returns its state directly.
    EXPECT_EQ(QCoro::waitFor(broker.refreshScreenRecording()), PermissionState::granted);
    EXPECT_EQ(broker.refreshAccessibility(), PermissionState::granted);
}

} // namespace
} // namespace kp
