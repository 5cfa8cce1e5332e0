/*
 * Checks portal requests, the screenshots made with them and the cutting of a desktop picture into
 * outputs. The request and screenshot tests each start a private bus, set the scripted portal's
 * answer and wait for the result; where a test makes a second call, it changes the answer in
 * between. The cutting tests need no bus: they compare pixels with a picture whose colours tell
 * their place.
 */
#include "KPWayland/PortalRequest.h"
#include "KPWayland/ScreenshotPortal.h"
#include "KPWayland/WaylandScreens.h"
#include "PortalTesting.h"

#include "../EventPump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>

namespace kp {
namespace {

using namespace std::chrono_literals;

TEST(PortalRequest, theRequestPathIsBuiltFromTheUniqueNameAndTheToken) {
    EXPECT_EQ(PortalRequest::requestPath(":1.42", "kestrapix7"),
              "/org/freedesktop/portal/desktop/request/1_42/kestrapix7");
}

// Carries the first argument only; the options are handed to `send` apart, and reach the portal
// with a handle_token added.
QDBusMessage screenshotCall() {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Screenshot", "Screenshot");
    call << QString();
    return call;
}

TEST(PortalRequest, anAnswerSentBeforeTheMethodReplyIsNotMissed) {
    test::PortalBus bus;
    bus.screenshot->answer = 1;
    // Code 1 is an outcome here and no error: `send` reports what the portal said and leaves its
    // meaning to the caller.
    const PortalOutcome outcome =
        kp::waitFor(PortalRequest::send(bus.client(), screenshotCall(), {{"interactive", false}}, 5s));
    ASSERT_TRUE(outcome) << outcome.error().message().toStdString();
    EXPECT_EQ(outcome->code, 1u);
    EXPECT_FALSE(bus.screenshot->lastOptions.value("interactive").toBool());
    EXPECT_TRUE(bus.screenshot->lastOptions.value("handle_token").toString().startsWith("kestrapix"));
}

// An access dialog left open: the caller is not left waiting for good.
TEST(PortalRequest, noAnswerEndsAtTheTimeoutAndACancelEndsItAtOnce) {
    test::PortalBus bus;
    // The method call still gets its reply with the request path; just the Response signal stays
    // out.
    bus.screenshot->answer.reset();

    const PortalOutcome late = kp::waitFor(PortalRequest::send(bus.client(), screenshotCall(), {}, 300ms));
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().isNoAnswer());

    CancellationSource source;
    // The timer fires at 100 ms, far ahead of the 60 s timeout, so the end can be put down to the
    // cancel.
    QTimer::singleShot(100, [&] { source.cancel(); });
    const PortalOutcome cancelled =
        kp::waitFor(PortalRequest::send(bus.client(), screenshotCall(), {}, 60s, source.token()));
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(std::holds_alternative<PortalError::Cancelled>(cancelled.error().value()));
}

TEST(ScreenshotPortal, thePicturesFileIsReadThenRemovedAndARefusalIsDenied) {
    test::PortalBus bus;
    QTemporaryDir folder;
    const QString file = folder.filePath("out.png");
    // PNG keeps colours without loss, so the pixel read back can be compared exactly.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    ASSERT_TRUE(picture.save(file));
    bus.screenshot->uri = QUrl::fromLocalFile(file).toString();

    ScreenshotPortal portal(bus.client(), 5s);
    const auto shot = kp::waitFor(portal.desktopImage());
    ASSERT_TRUE(shot) << shot.error().message().toStdString();
    EXPECT_EQ(shot->size(), QSize(64, 32));
    EXPECT_EQ(shot->pixel(5, 5), qRgb(10, 20, 30));
    EXPECT_FALSE(QFile::exists(file)) << "the portal's file was left behind";
    EXPECT_EQ(portal.lastAnswer(), ScreenshotPortal::Answer::granted);

    // Without this pause the second call could be met with the kept picture and would not reach
    // the portal's refusal.
    test::pump(50); // the picture is kept only until the loop idles
    bus.screenshot->answer = 1;
    const auto refused = kp::waitFor(portal.desktopImage());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isPermissionFailure());
    EXPECT_EQ(portal.lastAnswer(), ScreenshotPortal::Answer::refused);
}

// The dialog of an interactive request is the user's choice of a picture: ended there, the capture is
// cancelled, and whether Kestrapix may take screenshots stays as the desktop last said.
TEST(ScreenshotPortal, aChoiceEndedInTheDesktopsDialogIsCancelledAndNoRefusal) {
    test::PortalBus bus;
    QTemporaryDir folder;
    const QString file = folder.filePath("out.png");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(file));
    bus.screenshot->uri = QUrl::fromLocalFile(file).toString();
    ScreenshotPortal portal(bus.client(), 5s);
    // A granted capture first, so that the last check can show that the ended dialog left this
    // answer alone.
    ASSERT_TRUE(kp::waitFor(portal.desktopImage()));
    bus.screenshot->answer = 1;
    const auto ended = kp::waitFor(portal.chosenImage());
    EXPECT_TRUE(bus.screenshot->lastOptions.value("interactive").toBool());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), CaptureError::cancelled());
    EXPECT_EQ(portal.lastAnswer(), ScreenshotPortal::Answer::granted);
}

// The portal draws the whole desktop at one scale; each output is cut by its place and pixel scale.
TEST(WaylandScreens, anOutputIsCutExactlyAtItsScaleAndResampledAtAnother) {
    QImage desktop(40, 10, QImage::Format_RGBA8888_Premultiplied);
    // Red grows with x up to 234 and green with y up to 180, so no two pixels are alike and none
    // overflows.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            desktop.setPixel(x, y, qRgb(x * 6, y * 20, 7));
    // The desktop begins left of the origin: logical x -17 lies in picture column -17 + 20 = 3.
    const QRect bounds(-20, 0, 40, 10);

    const QImage exact = WaylandScreens::cut(desktop, bounds, QRectF(-17, 2, 5, 3), QSize(5, 3));
    ASSERT_EQ(exact.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(exact.pixel(x, y), desktop.pixel(3 + x, 2 + y)) << x << "," << y;

    // Twice the pixels for the same area. Logical x 0 is column 20, whose red is 120; one corner
    // is compared, as resampling may blend the others.
    const QImage doubled = WaylandScreens::cut(desktop, bounds, QRectF(0, 0, 20, 10), QSize(40, 20));
    ASSERT_EQ(doubled.size(), QSize(40, 20));
    EXPECT_EQ(qRed(doubled.pixel(0, 0)), qRed(desktop.pixel(20, 0)));

    // The area spans x 15 to 24 but the desktop ends at 19, so columns 0 to 4 come from the
    // picture and column 9 lies outside.
    const QImage past = WaylandScreens::cut(desktop, bounds, QRectF(15, 0, 10, 10), QSize(10, 10));
    ASSERT_EQ(past.size(), QSize(10, 10));
    EXPECT_EQ(past.pixel(9, 5), qRgb(0, 0, 0)) << "what lies outside the picture is black";
}

} // namespace
} // namespace kp
