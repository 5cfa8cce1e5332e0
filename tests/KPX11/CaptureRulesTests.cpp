// The rules of the capture service, through a fake desktop of displays and windows.
#include "KPX11/ScreenReadError.h"
#include "KPX11/X11CaptureService.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

// The frame is in points of the shared layout, while native is where the display's top-left corner
// lies in pixels. The two drift apart once a scale is not 1: a 2x display 1512 points wide fills
// 3024 pixels, so a neighbour whose frame starts at x 1512 has a native x of 3024.
struct FakeDisplay {
    std::uint32_t id;
    ScreenRect frame;
    double scale;
    QPoint native;
};

// Answers the service from plain public fields, which are read afresh on each call, so a test may
// change them between two captures. What the service asked for is kept in shots and
// wallpaperRects; neither is cleared between captures, so a test looks at the last entry or counts
// them.
class FakeSource final : public CaptureSource {
public:
    std::vector<FakeDisplay> displays;
    std::vector<ShareableWindow> windows;
    std::vector<WindowListEntry> list;
    ScreenPoint pointer;
    // Only shareableDisplays looks at this flag; topology and the window calls go on answering
    // from their fields.
    bool noDisplayServer = false;
    std::optional<CaptureError> shotError;
    std::vector<ScreenshotRequest> shots;

    Task<std::expected<std::vector<ShareableDisplay>, CaptureError>> shareableDisplays() override {
        if (noDisplayServer) co_return std::unexpected(CaptureError::permissionDenied());
        std::vector<ShareableDisplay> result;
        for (const auto& d : displays)
            result.push_back({d.id, d.frame.size, d.native, d.scale});
        co_return result;
    }
    std::vector<ShareableWindow> shareableWindows() override { return windows; }
    // The first entry of displays becomes the primary one, so the order in which a test lists them
    // matters.
    DisplayTopology topology() override {
        std::vector<DisplaySnapshot> snapshots;
        ScreenRect bounds;
        for (std::size_t i = 0; i < displays.size(); ++i) {
            snapshots.emplace_back(displays[i].id, std::nullopt, displays[i].frame,
                                   PixelScale(displays[i].scale), i == 0, std::nullopt);
            bounds = bounds.united(displays[i].frame);
        }
        return DisplayTopology(snapshots, bounds);
    }
    ScreenPoint mouseLocation(const DisplayTopology&) override { return pointer; }
    std::vector<WindowListEntry> windowList() override { return list; }
    // Windows listed with process 100 therefore count as the service's own.
    std::uint32_t ownProcessID() override { return 100; }
    // The image has exactly the requested size and is white throughout. A size check thus tests
    // the pixels the service asked for, and a pixel of another colour must have been painted by
    // the service afterwards. The request is recorded before shotError is looked at, so failed
    // shots are counted too.
    Task<std::expected<QImage, CaptureError>> screenshot(ScreenshotRequest request) override {
        shots.push_back(request);
        if (shotError) co_return std::unexpected(*shotError);
        QImage image(request.size, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::white);
        co_return image;
    }
    // Left unset, it stands for a desktop without a background picture, and wallpaper returns
    // nothing.
    std::optional<QColor> wallpaperColour;
    std::vector<QRect> wallpaperRects;
    std::optional<QImage> wallpaper(QRect nativeRect) override {
        wallpaperRects.push_back(nativeRect);
        if (!wallpaperColour) return std::nullopt;
        QImage image(nativeRect.size(), QImage::Format_RGBA8888_Premultiplied);
        image.fill(*wallpaperColour);
        return image;
    }
};

class CaptureRules : public ::testing::Test {
protected:
    CaptureRules() {
        auto s = std::make_unique<FakeSource>();
        // The raw pointer must be taken before the move, which leaves s null. It stays usable only
        // as long as the service keeps the source alive.
        source = s.get();
        // A 2x display of 1512 x 982 points, and a 1x display of 1920 x 1080 to its right.
        source->displays = {{11, {0, 0, 1512, 982}, 2, {0, 0}}, {22, {1512, 0, 1920, 1080}, 1, {3024, 0}}};
        service = std::make_unique<X11CaptureService>(std::move(s));
    }
    // Waits for the capture to finish and returns its outcome. The backdrop keeps its default
    // here, so tests about backdrops build their own request.
    CaptureOutcome capture(CaptureMode mode, CursorPolicy cursor = CursorPolicy::exclude) {
        return kp::waitFor(service->capture(CaptureRequest{mode, cursor}));
    }

    FakeSource* source = nullptr;
    std::unique_ptr<X11CaptureService> service;
};

// The pixel size is the frame times the scale, 1512 x 982 points at 2x giving 3024 x 1964, while
// the provenance keeps the rectangle in points. It also lists both displays, although only one was
// captured.
TEST_F(CaptureRules, FullDisplayIsSizedByItsScale) {
    auto result = capture(FullscreenCapture{11}, CursorPolicy::include);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->image().qImage().size(), QSize(3024, 1964));
    EXPECT_EQ(result->image().pixelScale(), PixelScale(2));
    const auto& p = result->provenance();
    EXPECT_EQ(p.sourceRect(), ScreenRect(0, 0, 1512, 982));
    EXPECT_EQ(p.pixelScale(), PixelScale(2));
    EXPECT_EQ(p.sourceDisplayID(), 11u);
    EXPECT_FALSE(p.spansMixedScales());
    EXPECT_EQ(p.displays().size(), 2u);
    ASSERT_EQ(source->shots.size(), 1u);
    EXPECT_TRUE(source->shots[0].showsCursor);
    EXPECT_EQ(source->shots[0].nativeOrigin, QPoint(0, 0));
}

TEST_F(CaptureRules, FullDisplayWithoutIdentifierFollowsThePointer) {
    struct Case {
        ScreenPoint pointer;
        std::uint32_t expected;
    };
    // On the second display; on the first display's right edge (half-open: the second); outside all: primary.
    for (const Case& c :
         {Case{{2000, 500}, 22}, Case{{1512, 10}, 22}, Case{{-50, -50}, 11}, Case{{100, 100}, 11}}) {
        // Frames include their left edge but not their right: x 1512 is outside the first display,
        // which covers 0 up to 1512, and is the first column of the second.
        source->pointer = c.pointer;
        auto result = capture(FullscreenCapture{});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->provenance().sourceDisplayID(), c.expected);
    }
}

TEST_F(CaptureRules, DisplayFailures) {
    auto gone = capture(FullscreenCapture{4});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), CaptureError::displayNotFound(4));
    EXPECT_EQ(gone.error().message(), "Display 4 is no longer connected.");

    source->noDisplayServer = true;
    auto denied = capture(FullscreenCapture{});
    ASSERT_FALSE(denied);
    EXPECT_TRUE(denied.error().isPermissionFailure());
    // The flag has to be lowered again, or the permission error would hide the one for an empty
    // display list below.
    source->noDisplayServer = false;

    source->displays.clear();
    EXPECT_EQ(capture(FullscreenCapture{}).error(), CaptureError::noDisplaysAvailable());
}

// Size and origin are rounded differently. The size goes to whole points first and is then scaled:
// 100.4 x 50.5 becomes 100 x 51 points and so 200 x 102 pixels, where scaling first would give a
// width of 201. The origin is scaled first and then rounded: 10.25 becomes 20.5 and then 21.
TEST_F(CaptureRules, AreaRoundsToWholePointsThenPixels) {
    const ScreenRect r(10.25, 20, 100.4, 50.5);
    auto result = capture(AreaCapture{r}, CursorPolicy::include);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->image().qImage().size(), QSize(200, 102));
    EXPECT_EQ(result->provenance().sourceRect(), r); // unrounded
    EXPECT_EQ(result->provenance().sourceDisplayID(), 11u);
    EXPECT_FALSE(result->provenance().spansMixedScales());
    EXPECT_EQ(source->shots.back().nativeOrigin, QPoint(21, 40)); // 10.25 pt at 2x rounds to 21 px
    EXPECT_TRUE(source->shots.back().showsCursor);
}

TEST_F(CaptureRules, AreaOnTheSecondDisplayReadsFromItsPixels) {
    auto result = capture(AreaCapture{{1600, 100, 300, 200}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->image().qImage().size(), QSize(300, 200));
    // The area starts 1600 - 1512 = 88 points into the second display, which at 1x is 88 pixels
    // past its native x of 3024. Scaling the layout's x directly would miss the gap that the 2x
    // display opens between points and pixels.
    EXPECT_EQ(source->shots.back().nativeOrigin, QPoint(3024 + 88, 100));
    EXPECT_FALSE(source->shots.back().showsCursor);
}

TEST_F(CaptureRules, AreaAcrossDisplaysTakesTheDominantOneAndReportsMixedScales) {
    struct Case {
        ScreenRect rect;
        std::uint32_t display;
        bool mixed;
    };
    // The display with the largest share of the area wins. The first area has 100 points of width
    // on either side of x 1512, a tie; the second has 12 on the first display and 188 on the
    // second. Mere contact along an edge has no area, so it neither competes nor counts as mixed.
    const Case cases[] = {
        {{1412, 0, 200, 100}, 11, true},  // split in half: the earlier display wins
        {{1500, 0, 200, 100}, 22, true},  // mostly on the second
        {{1512, 0, 200, 100}, 22, false}, // touches the first along an edge only
    };
    for (const auto& c : cases) {
        auto result = capture(AreaCapture{c.rect});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->provenance().sourceDisplayID(), c.display);
        EXPECT_EQ(result->provenance().spansMixedScales(), c.mixed);
    }
}

TEST_F(CaptureRules, AreaFailures) {
    EXPECT_EQ(capture(AreaCapture{{10, 10, 0, 50}}).error(), CaptureError::emptyRegion());
    EXPECT_EQ(capture(AreaCapture{{10, 10, 50, -1}}).error(), CaptureError::emptyRegion());
    // NaN fails every ordered comparison, so a check for a size of zero or less would let it
    // through; it has to be caught as an empty region too.
    EXPECT_EQ(capture(AreaCapture{{10, 10, std::nan(""), 5}}).error(), CaptureError::emptyRegion());
    EXPECT_EQ(capture(AreaCapture{{5000, 5000, 10, 10}}).error(), CaptureError::noDisplaysAvailable());
    // This region does overlap the displays, so it is refused for its size and not for lying
    // outside them.
    EXPECT_EQ(capture(AreaCapture{{0, 0, 1e6, 1e6}}).error(),
              CaptureError::captureFailed(QStringLiteral("The region is too large to capture.")));
    source->shotError = CaptureError::captureFailed(QStringLiteral("The X server refused the request."));
    EXPECT_EQ(capture(AreaCapture{{0, 0, 10, 10}}).error().message(),
              "Capture failed: The X server refused the request.");
}

TEST_F(CaptureRules, WindowsNeverShowThePointer) {
    source->windows = {{501, {1600.4, 50, 300.5, 200}, {3113, 50}, 1}};
    auto result = capture(WindowCapture{501}, CursorPolicy::include);
    ASSERT_TRUE(result);
    EXPECT_FALSE(source->shots.back().showsCursor);
    EXPECT_EQ(result->image().qImage().size(), QSize(301, 200));
    EXPECT_EQ(result->provenance().sourceRect(), ScreenRect(1600.4, 50, 300.5, 200));
    EXPECT_EQ(result->provenance().sourceDisplayID(), 22u);
    EXPECT_EQ(capture(WindowCapture{502}).error(), CaptureError::windowNotFound());
    // A window off every display names no source display.
    source->windows = {{503, {9000, 9000, 10, 10}, {9000, 9000}, 1}};
    auto off = capture(WindowCapture{503});
    ASSERT_TRUE(off);
    EXPECT_EQ(off->provenance().sourceDisplayID(), std::nullopt);
}

// Of the window's 300 x 200 pixels, only the first 4944 - 4800 = 144 columns and 1080 - 1000 = 80
// rows are on a display. The fake shot is white everywhere, so whatever differs from white was
// filled in by the service.
TEST_F(CaptureRules, TheBackdropFillsWhatNoDisplayShows) {
    // 300 x 200 pixels at (4800, 1000) on the 1x display, which ends at x 4944 and y 1080.
    source->windows = {{600, {3288, 1000, 300, 200}, {4800, 1000}, 1}};
    source->wallpaperColour = QColor(Qt::blue);
    using Kind = WindowBackdrop::Kind;
    struct Case {
        WindowBackdrop backdrop;
        QColor offScreen;
    };
    const Case cases[] = {
        {{Kind::asCaptured, {}}, Qt::white},
        {{Kind::transparent, {}}, Qt::transparent},
        {{Kind::solid, QColor(0x12, 0x34, 0x56)}, QColor(0x12, 0x34, 0x56)},
        {{Kind::wallpaper, {}}, Qt::blue},
    };
    for (const Case& c : cases) {
        auto result = kp::waitFor(
            service->capture(CaptureRequest{WindowCapture{600}, CursorPolicy::exclude, c.backdrop}));
        ASSERT_TRUE(result);
        const QImage& image = result->image().qImage();
        EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white)) << int(c.backdrop.kind);
        // One point to the right of the display, one below it and one beyond both edges. The point
        // (10, 10) above is on the display and must stay as captured under each backdrop.
        for (QPoint p : {QPoint(200, 10), QPoint(10, 150), QPoint(299, 199)})
            EXPECT_EQ(image.pixelColor(p).rgba(), c.offScreen.rgba())
                << int(c.backdrop.kind) << " " << p.x() << "," << p.y();
    }
    // A single entry after four captures: the picture is asked for only by the wallpaper backdrop,
    // once, and for the window's whole native rectangle.
    EXPECT_EQ(source->wallpaperRects, std::vector<QRect>{QRect(4800, 1000, 300, 200)});
    // Without a background picture the wallpaper leaves the capture as it is.
    source->wallpaperColour.reset();
    auto plain = kp::waitFor(
        service->capture(CaptureRequest{WindowCapture{600}, CursorPolicy::exclude, {Kind::wallpaper, {}}}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->image().qImage().pixelColor(200, 10), QColor(Qt::white));
}

// The list runs from front to back and the walk stops at the first window that qualifies. Each
// window has its own size, so the image tells which was chosen: 60 x 60 pixels is the 30-point
// window 3 at 2x, while window 4 behind it would give 80 x 80.
TEST_F(CaptureRules, ActiveWindowIsTheFrontmostOrdinaryWindowOfAnotherProcess) {
    source->windows = {{1, {0, 0, 10, 10}, {}, 2},
                       {2, {0, 0, 20, 20}, {}, 2},
                       {3, {0, 0, 30, 30}, {}, 2},
                       {4, {0, 0, 40, 40}, {}, 2}};
    source->list = {
        {9, true, 200},          // not shareable: skipped, the walk goes on
        {1, false, 200},         // a dock or menu
        {2, true, 100},          // our own window
        {3, true, std::nullopt}, // a client that never set its process: not ours
        {4, true, 300},
    };
    auto result = capture(ActiveWindowCapture{});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->image().qImage().size(), QSize(60, 60));
    // With only our own window left there is no fallback to it; the capture fails.
    source->list = {{2, true, 100}};
    EXPECT_EQ(capture(ActiveWindowCapture{}).error(), CaptureError::windowNotFound());
}

TEST(CaptureModel, ErrorMessagesAndPolicies) {
    struct Case {
        CaptureError error;
        const char* message;
    };
    // The largest 32-bit identifier checks that it is printed unsigned; as a signed number it
    // would read -1.
    const Case cases[] = {
        {CaptureError::displayNotFound(4294967295u), "Display 4294967295 is no longer connected."},
        {CaptureError::captureFailed(QStringLiteral("Nope.")), "Capture failed: Nope."},
        {CaptureError::permissionDenied(), "Kestrapix needs permission to record the screen."},
        {CaptureError::permissionStale(), "The X server lists Kestrapix as approved but is not honouring it. "
                                          "Quit every copy of Kestrapix, then "
                                          "relaunch."},
        {CaptureError::noDisplaysAvailable(), "No displays are available to capture."},
        {CaptureError::windowNotFound(), "Could not identify the window to capture."},
        {CaptureError::emptyRegion(), "The selected region is empty."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.message(), c.message);
    // What the screen reader says reaches the user inside the capture error.
    const std::pair<ScreenReadError, const char*> readCases[] = {
        {ScreenReadError::unsupportedPixelFormat(),
         "The screen uses a pixel format other than 32-bit true colour."},
        {ScreenReadError::outOfMemory(), "There is not enough memory for the image."},
        {ScreenReadError::serverFailed(X11Error::connectionLost()),
         "The connection to the X server was lost."},
        {ScreenReadError::serverFailed(X11Error{XCB_MATCH, 73, 0, 0}),
         "The X server refused the request (BadMatch, request 73.0)."},
    };
    for (const auto& [error, message] : readCases)
        EXPECT_EQ(error.message(), message);
    EXPECT_TRUE(CaptureError::permissionStale().isPermissionFailure());
    EXPECT_FALSE(CaptureError::windowNotFound().isPermissionFailure());

    EXPECT_EQ(CursorPolicies::fromRawValue("include"), CursorPolicy::include);
    // Raw values are matched with their case, and an unknown one gives nullopt instead of a
    // default.
    EXPECT_EQ(CursorPolicies::fromRawValue("Include"), std::nullopt);
    EXPECT_EQ(CursorPolicies::rawValue(CursorPolicy::exclude), "exclude");
    // Modes are equal only if both kind and content agree. A full-screen capture without an
    // identifier differs from one of display 0, and window 1 differs from display 1 although the
    // number is the same.
    EXPECT_EQ(CaptureMode(FullscreenCapture{}), CaptureMode(FullscreenCapture{}));
    EXPECT_NE(CaptureMode(FullscreenCapture{}), CaptureMode(FullscreenCapture{0}));
    EXPECT_NE(CaptureMode(WindowCapture{1}), CaptureMode(FullscreenCapture{1}));
}

} // namespace
} // namespace kp
