// The capture service against the test session's X server: known content drawn by the test, read back
// pixel for pixel.
#include "KPX11/DesktopBridge.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11Cursor.h"
#include "KPX11/X11Properties.h"

#include "../KPCapture/ChildWindow.h"
#include "../KPCapture/Pattern.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kp {
namespace {

using test::PatternWidget;

CaptureOutcome captureNow(X11CaptureService& service, CaptureMode mode, CursorPolicy cursor) {
    return kp::waitFor(service.capture(CaptureRequest{mode, cursor}));
}

// The part of `shot` at `at` equals `pattern`, pixel for pixel.
::testing::AssertionResult showsPattern(const QImage& shot, QPoint at, const QImage& pattern) {
    // Only the pattern's own area is compared, so the shot may be larger, as a framed window is;
    // counted from the given point, the whole pattern must fit inside it.
    for (int y = 0; y < pattern.height(); ++y) {
        for (int x = 0; x < pattern.width(); ++x) {
            const QRgb got = shot.pixel(at.x() + x, at.y() + y);
            // The alpha byte is compared too, so the wanted pixel is made opaque: 0x00102030 in
            // the pattern is expected as 0xff102030.
            const QRgb want = pattern.pixel(x, y) | 0xff000000u;
            if (got != want) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << std::hex << got << " instead of " << want;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Shows the pattern and waits until the server has painted it.
bool showAndWait(PatternWidget& widget) {
    widget.show();
    X11CaptureService service;
    QElapsedTimer timer;
    timer.start();
    // Each pass lets Qt handle events, painting among them, and then reads the screen back. A
    // failed capture or a half-painted widget only means another pass; after five seconds the
    // answer is false, and callers must assert on it.
    while (timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        auto r =
            captureNow(service, AreaCapture{ScreenRect(QRectF(widget.geometry()))}, CursorPolicy::exclude);
        if (r && showsPattern(r->image().qImage(), {0, 0}, widget.pattern())) return true;
    }
    return false;
}

void movePointer(QPoint p) {
    auto session = X11Session::fromApplication();
    // With no source window the move is unconditional, and the target counts from the root's
    // corner, across both displays. The sync makes the server handle it before the test goes on.
    xcb_warp_pointer(session->connection(), XCB_WINDOW_NONE, session->root(), 0, 0, 0, 0,
                     static_cast<std::int16_t>(p.x()), static_cast<std::int16_t>(p.y()));
    (void)session->sync();
}

struct AreaCase {
    const char* name;
    QRect rect;
};

class X11Area : public ::testing::TestWithParam<AreaCase> {};

TEST_P(X11Area, ReadsTheDrawnPatternBack) {
    movePointer({5, 5});
    PatternWidget widget(GetParam().rect, 5, false);
    ASSERT_TRUE(showAndWait(widget));
    X11CaptureService service;
    auto result =
        captureNow(service, AreaCapture{ScreenRect(QRectF(GetParam().rect))}, CursorPolicy::exclude);
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_EQ(result->image().qImage().size(), GetParam().rect.size());
    EXPECT_TRUE(showsPattern(result->image().qImage(), {0, 0}, widget.pattern()));
    EXPECT_EQ(result->provenance().pixelScale(), PixelScale(1));
    const auto topology = DesktopBridge::currentTopology();
    // The expected display is computed rather than written down, because no single display
    // contains the third rectangle.
    EXPECT_EQ(result->provenance().sourceDisplayID(),
              topology.dominantDisplay(ScreenRect(QRectF(GetParam().rect)))->displayID());
    EXPECT_FALSE(result->provenance().spansMixedScales());
}

// The displays meet at x = 1920. The third rectangle runs from 1800 to 2100, with 120 columns on
// the left display and 180 on the right; the second has odd sides, 257 by 133.
INSTANTIATE_TEST_SUITE_P(Monitors, X11Area,
                         ::testing::Values(AreaCase{"Left", {300, 200, 240, 160}},
                                           AreaCase{"Right", {3000, 600, 257, 133}},
                                           AreaCase{"AcrossBoth", {1800, 400, 300, 200}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(X11Capture, EachDisplayWholeWithThePatternInPlace) {
    movePointer({5, 5});
    const auto topology = DesktopBridge::currentTopology();
    // Stops here unless the session has two displays, since displays()[1] is read below.
    ASSERT_EQ(topology.displays().size(), 2u);
    // x = 1920 + 700 puts the second pattern 700 columns into the right display, so that display's
    // shot has to show it at (700, 500).
    PatternWidget left(QRect(100, 100, 120, 90), 6, false), right(QRect(1920 + 700, 500, 130, 70), 7, false);
    ASSERT_TRUE(showAndWait(left));
    ASSERT_TRUE(showAndWait(right));
    X11CaptureService service;
    for (const auto& d : topology.displays()) {
        auto result = captureNow(service, FullscreenCapture{d.displayID()}, CursorPolicy::exclude);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->image().qImage().size(), QSize(1920, 1080));
        EXPECT_EQ(result->provenance().sourceRect(), d.frame());
        EXPECT_EQ(result->provenance().sourceDisplayID(), d.displayID());
        EXPECT_EQ(result->provenance().displays(), topology.displays());
    }
    auto leftShot =
        captureNow(service, FullscreenCapture{topology.displays()[0].displayID()}, CursorPolicy::exclude);
    auto rightShot =
        captureNow(service, FullscreenCapture{topology.displays()[1].displayID()}, CursorPolicy::exclude);
    EXPECT_TRUE(showsPattern(leftShot->image().qImage(), {100, 100}, left.pattern()));
    EXPECT_TRUE(showsPattern(rightShot->image().qImage(), {700, 500}, right.pattern()));
    // Without an identifier: the display under the pointer.
    movePointer({2500, 50});
    // x = 2500 is beyond 1920, so the right display has to be chosen.
    auto underPointer = captureNow(service, FullscreenCapture{}, CursorPolicy::exclude);
    EXPECT_EQ(underPointer->provenance().sourceDisplayID(), topology.displays()[1].displayID());
    auto gone = captureNow(service, FullscreenCapture{4}, CursorPolicy::exclude);
    EXPECT_EQ(gone.error(), CaptureError::displayNotFound(4));
}

TEST(X11Capture, PointerIncludedOnlyWhenAsked) {
    const QRect rect(600, 300, 100, 100);
    PatternWidget widget(rect, 8, false);
    movePointer({5, 5});
    ASSERT_TRUE(showAndWait(widget));
    // The middle of the rectangle. The move comes before the sprite is read, because the cursor's
    // shape and position depend on where the pointer is.
    movePointer({650, 350});
    auto session = X11Session::fromApplication();
    auto sprite = currentCursor(*session);
    ASSERT_TRUE(sprite);
    X11CaptureService service;
    auto without = captureNow(service, AreaCapture{ScreenRect(QRectF(rect))}, CursorPolicy::exclude);
    auto with = captureNow(service, AreaCapture{ScreenRect(QRectF(rect))}, CursorPolicy::include);
    ASSERT_TRUE(without && with);
    EXPECT_TRUE(showsPattern(without->image().qImage(), {0, 0}, widget.pattern()));

    // QImage equality also compares the format, so the expected picture is brought to the shot's
    // format before the cursor is drawn over it.
    QImage expected = widget.pattern().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The corner tells which root pixel the picture begins at, so a pointer at (650, 350) belongs
    // at (50, 50) in it.
    compositeCursor(expected, rect.topLeft(), *sprite);
    EXPECT_EQ(with->image().qImage(), expected);
    // Without this, a sprite with no visible pixels would pass the comparison above.
    EXPECT_NE(with->image().qImage(), without->image().qImage());
}

// A managed pattern window of another process.
class OtherProcessWindow {
public:
    // The child gets the same size and seed as patternImage here, so this process knows which
    // pixels to expect from a window it did not draw.
    OtherProcessWindow(QRect geometry, int seed, const char* title)
        : process_(QStringLiteral(KP_PATTERN_WINDOW),
                   {QString::number(geometry.x()), QString::number(geometry.y()),
                    QString::number(geometry.width()), QString::number(geometry.height()),
                    QString::number(seed), QString::fromUtf8(title)}),
          pattern_(test::patternImage(geometry.width(), geometry.height(), seed)) {}
    std::uint32_t id() const { return process_.id(); }
    const QImage& pattern() const { return pattern_; }

private:
    test::ChildWindowProcess process_;
    QImage pattern_;
};

// Where the client area lies in a shot of its whole frame.
QPoint clientOffset(std::uint32_t window) {
    auto session = X11Session::fromApplication();
    auto extents = X11Properties::readUInt32s(*session, window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    // The four values are left, right, top and bottom, so the client area starts at the first and
    // the third. With no such property, or another count, the offset is (0, 0).
    if (!extents || extents->size() != 4) return {};
    return {static_cast<int>((*extents)[0]), static_cast<int>((*extents)[2])};
}

TEST(X11Capture, WindowByIdentifierAndTheActiveWindow) {
    movePointer({5, 5});
    OtherProcessWindow other(QRect(400, 300, 220, 150), 12, "Kestrapix capture test");
    ASSERT_NE(other.id(), 0u);
    X11CaptureService service;
    QElapsedTimer timer;
    timer.start();
    CaptureOutcome byID = std::unexpected(CaptureError::windowNotFound());
    CaptureOutcome active = std::unexpected(CaptureError::windowNotFound());
    // The window manager maps, decorates and focuses the window in its own time.
    while (timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        byID = captureNow(service, WindowCapture{other.id()}, CursorPolicy::include);
        active = captureNow(service, ActiveWindowCapture{}, CursorPolicy::exclude);
        // A width above 220 shows that the frame has borders by now, and two equal shots show that
        // the window has become the active one. The differing cursor policies do not spoil the
        // comparison, because the pointer waits at (5, 5), away from the window.
        if (byID && active && byID->image().qImage().width() > 220 &&
            showsPattern(byID->image().qImage(), clientOffset(other.id()), other.pattern()) &&
            active->image().qImage() == byID->image().qImage()) {
            break;
        }
    }
    ASSERT_TRUE(byID) << byID.error().message().toStdString();
    ASSERT_TRUE(active) << active.error().message().toStdString();
    const QImage shot = byID->image().qImage();
    // The frame carries openbox's decorations around the client area.
    const QPoint offset = clientOffset(other.id());
    EXPECT_GT(offset.y(), 0);
    // Counts on equal borders left and right: with 1 pixel each, the shot is 222 wide.
    EXPECT_EQ(shot.width(), 220 + 2 * offset.x());
    EXPECT_TRUE(showsPattern(shot, offset, other.pattern()));
    EXPECT_EQ(byID->provenance().sourceRect()->size.width, LogicalPt(shot.width()));
    EXPECT_EQ(active->image().qImage(), shot);

    // Windows of this process are never the active window's answer.
    PatternWidget own(QRect(100, 700, 80, 80), 2, true);
    own.show();
    own.activateWindow();
    // Up to 20 passes of 20 ms give the window manager time to move the focus to our window.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    auto stillOther = captureNow(service, ActiveWindowCapture{}, CursorPolicy::exclude);
    ASSERT_TRUE(stillOther);
    // Only the size is compared, as the frame may be drawn differently once it has lost the focus;
    // a shot of our 80 by 80 window would differ in size.
    EXPECT_EQ(stillOther->image().qImage().size(), shot.size());

    EXPECT_EQ(captureNow(service, WindowCapture{0x1fffffff}, CursorPolicy::exclude).error(),
              CaptureError::windowNotFound());
}

} // namespace
} // namespace kp
