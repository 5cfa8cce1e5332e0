// The area selection from freezing to the crop, over a fake capture service and two fake displays: the
// primary at scale 1 and one to its right at scale 2.
#include "KPCaptureUI/AreaSelectionController.h"

#include "FakeDesktop.h"
#include "OverlayTesting.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using namespace kp::test;

constexpr std::uint32_t primaryID = 11;
constexpr std::uint32_t secondID = 22;

// Fixture shared by the tests below. The controller is built before the constructor body fills in
// the fakes, which works because it asks for displays and pictures when a selection starts; tests
// therefore change `screens` or `capture` first and call `selectRegion` afterwards.
class AreaSelection : public ::testing::Test {
public:
    AreaSelection() {
        screens.screens = {{primaryID, std::nullopt, QRectF(0, 0, 1440, 900), 1, "Primary"},
                           {secondID, std::nullopt, QRectF(1440, 0, 800, 600), 2, "Second"}};
        // Pictures are in pixels while the display rectangles are in points: the second display is
        // 800 by 600 points at scale 2, hence its 1600 by 1200 picture.
        capture.pictures.insert_or_assign(primaryID, RasterImage(primaryPicture, PixelScale(1)));
        capture.pictures.insert_or_assign(secondID, RasterImage(secondPicture, PixelScale(2)));
    }
    ~AreaSelection() override {
        // The controller has to go first so that its overlays' deletions are already queued when
        // the next call delivers them. No event loop runs here, so without that call the overlays
        // would stay alive into the next test.
        controller.reset();
        // The overlays go with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The index counts overlays, not displays: when the primary has no screen, `view(0)` is the
    // second display's overlay. `at` throws once the selection has ended and the list is empty.
    SelectionOverlayView* view(std::size_t i) const { return controller->windows().at(i)->overlayView(); }

    // Over the fakes everything runs synchronously, so the task must already be finished when this
    // is called. It is moved from, so call this once per task. The readiness check is non-fatal,
    // and a pending task still goes on to `waitFor`.
    static AreaSelectionController::Outcome result(Task<AreaSelectionController::Outcome>& task) {
        EXPECT_TRUE(task.isReady());
        return kp::waitFor(std::move(task));
    }

    // The seeds differ so that a crop taken from the wrong display's picture shows up in the pixel
    // comparison.
    const QImage primaryPicture = patternImage(1440, 900, 1);
    const QImage secondPicture = patternImage(1600, 1200, 2);
    FakeCaptureService capture;
    FakeScreens screens;
    // Declared last because it is built from `capture` and `screens`, which must exist before it
    // and outlive it.
    std::unique_ptr<AreaSelectionController> controller =
        std::make_unique<AreaSelectionController>(capture, screens);
};

TEST_F(AreaSelection, FreezesEveryDisplayWithoutThePointerAndCoversEach) {
    auto task = controller->selectRegion();
    // Both captures have been requested by the time `selectRegion` returns, one per display and in
    // the order of the screen list.
    ASSERT_EQ(capture.requests.size(), 2u);
    EXPECT_EQ(capture.requests[0].mode, CaptureMode(FullscreenCapture{primaryID}));
    EXPECT_EQ(capture.requests[1].mode, CaptureMode(FullscreenCapture{secondID}));
    for (const auto& r : capture.requests)
        EXPECT_EQ(r.cursor, CursorPolicy::exclude);

    const auto windows = controller->windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_EQ(windows[1]->geometry(), QRect(1440, 0, 800, 600));
    for (auto* w : windows)
        EXPECT_TRUE(w->isVisible());
    // The overlay works in points: its 1600 by 1200 picture at scale 2 measures 800 by 600.
    EXPECT_EQ(view(1)->pointSize(), QSizeF(800, 600));
    EXPECT_EQ(view(1)->scale(), PixelScale(2));
    EXPECT_FALSE(task.isReady());
    key(windows[0], Qt::Key_Escape);
    // The outcome has two layers: an error if the capture failed, otherwise an optional selection
    // that is empty when the user cancelled.
    EXPECT_TRUE(result(task).value() == std::nullopt);
}

TEST_F(AreaSelection, CropsTheFrozenPictureOfTheDisplayDraggedOn) {
    auto task = controller->selectRegion();
    drag(view(1), {10, 20}, {40, 60});
    EXPECT_TRUE(controller->windows().empty());
    auto outcome = result(task);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->has_value());
    const auto& selection = **outcome;
    // Desktop points: the drag covers (10, 20) to (40, 60) inside the overlay, and the display
    // starts at x 1440, so the left edge is 1450 and the size 30 by 40.
    EXPECT_EQ(selection.rect(), ScreenRect(1450, 20, 30, 40));
    EXPECT_EQ(selection.displayID(), secondID);
    EXPECT_EQ(selection.pixelScale(), PixelScale(2));
    EXPECT_EQ(selection.image().pixelScale(), PixelScale(2));
    // The same drag in picture pixels, doubled by the scale and without the display's offset: 20,
    // 40, 60, 80. Both sides are brought to one format because `QImage` equality also compares
    // formats.
    EXPECT_EQ(selection.image().qImage().convertToFormat(QImage::Format_RGB32),
              secondPicture.copy(20, 40, 60, 80));
    EXPECT_FALSE(controller->isBusy());
}

TEST_F(AreaSelection, ShiftDragOnThePrimaryGivesASquare) {
    auto task = controller->selectRegion();
    // The drag goes 30 left and 10 down. The longer side sets the square and each axis keeps its
    // direction, so it spans x 70 to 100 and y 100 to 130.
    drag(view(0), {100, 100}, {70, 110}, Qt::ShiftModifier);
    auto outcome = result(task);
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->rect(), ScreenRect(70, 100, 30, 30));
    EXPECT_EQ((*outcome)->image().qImage().convertToFormat(QImage::Format_RGB32),
              primaryPicture.copy(70, 100, 30, 30));
}

TEST_F(AreaSelection, ADragPastTheDisplayEdgeIsClippedInRectangleAndImageAlike) {
    auto task = controller->selectRegion();
    // The press stays with the overlay it began on, so the drag reports points beyond its edge.
    drag(view(1), {780, 590}, {900, 700});
    auto outcome = result(task);
    ASSERT_TRUE(outcome && *outcome);
    // Of 780 to 900 by 590 to 700, only 20 by 10 points lie within the 800 by 600 display. The
    // image must shrink with the rectangle, to 40 by 20 pixels from (1560, 1180).
    EXPECT_EQ((*outcome)->rect(), ScreenRect(1440 + 780, 590, 20, 10));
    EXPECT_EQ((*outcome)->image().qImage().convertToFormat(QImage::Format_RGB32),
              secondPicture.copy(1560, 1180, 40, 20));
}

TEST_F(AreaSelection, ADragWhollyOffTheDisplayYieldsNothing) {
    auto task = controller->selectRegion();
    drag(view(0), {-50, -50}, {-10, -10});
    // Clipping leaves nothing of this drag, which counts as a cancelled selection and not as an
    // error.
    EXPECT_EQ(result(task).value(), std::nullopt);
}

TEST_F(AreaSelection, EscapeRightClickAndPlainClickCancelAndRemoveEveryOverlay) {
    // Each entry gets the fixture as a parameter and ends a fresh selection, so the entries don't
    // depend on one another.
    const std::function<void(AreaSelection&)> cancels[] = {
        [](AreaSelection& t) { key(t.view(1), Qt::Key_Escape); },
        [](AreaSelection& t) { key(t.controller->windows()[1], Qt::Key_Escape); },
        [](AreaSelection& t) {
            press(t.view(0), {5, 5}, Qt::RightButton);
        },
        [](AreaSelection& t) {
            press(t.view(1), {5, 5});
            release(t.view(1), {5, 5});
        },
        [](AreaSelection& t) {
            // 45 points tall but only half a point wide: one side that is too short is enough to
            // make it a click.
            drag(t.view(1), {5, 5}, {5.5, 50});
        },
    };
    for (const auto& cancel : cancels) {
        auto task = controller->selectRegion();
        ASSERT_EQ(controller->windows().size(), 2u);
        // Kept from before the cancel, as the controller's own list is empty afterwards. The
        // widgets can still be asked for their visibility because their deletion waits for the
        // flush at the end of the round.
        const auto windows = controller->windows();
        cancel(*this);
        EXPECT_TRUE(controller->windows().empty());
        for (auto* w : windows)
            EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(result(task).value(), std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(AreaSelection, ASecondRequestWhileOneIsShowingYieldsNothingAndTheFirstGoesOn) {
    auto first = controller->selectRegion();
    auto second = controller->selectRegion();
    // The second request ends at once with an empty selection instead of an error or a wait, and
    // the unchanged capture count shows that it froze nothing again.
    EXPECT_EQ(result(second).value(), std::nullopt);
    EXPECT_EQ(capture.requests.size(), 2u);
    ASSERT_EQ(controller->windows().size(), 2u);
    drag(view(0), {1, 2}, {11, 12});
    auto outcome = result(first);
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->rect(), ScreenRect(1, 2, 10, 10));
    // Once it ended, a new selection may start.
    auto third = controller->selectRegion();
    EXPECT_EQ(controller->windows().size(), 2u);
    key(view(0), Qt::Key_Escape);
    EXPECT_EQ(result(third).value(), std::nullopt);
}

TEST_F(AreaSelection, WithoutScreensItFailsBeforeAnyCapture) {
    screens.screens.clear();
    auto task = controller->selectRegion();
    auto outcome = result(task);
    ASSERT_FALSE(outcome);
    // Having no displays is an error, unlike a cancel, so the caller can tell the two apart. The
    // controller must also be free again for a later try.
    EXPECT_EQ(outcome.error(), CaptureError::noDisplaysAvailable());
    EXPECT_TRUE(capture.requests.empty());
    EXPECT_FALSE(controller->isBusy());
}

TEST_F(AreaSelection, AFailedFrozenCaptureReachesTheCallerAndShowsNoOverlay) {
    for (const CaptureError& error : {CaptureError::permissionDenied(), CaptureError::permissionStale(),
                                      CaptureError::captureFailed("no shared memory")}) {
        capture.failure = error;
        // Cleared each round so that the count below covers this selection alone.
        capture.requests.clear();
        auto task = controller->selectRegion();
        auto outcome = result(task);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), error);
        // One request, not two: the first display's failure ends the selection before the second
        // is captured.
        EXPECT_EQ(capture.requests.size(), 1u);
        EXPECT_TRUE(controller->windows().empty());
        EXPECT_FALSE(controller->isBusy());
    }
}

TEST_F(AreaSelection, DisplaysWithoutAScreenGetNoOverlay) {
    // A display listed here is still in the screen list and still gets captured; it only has no
    // screen to put an overlay on.
    screens.gone = {primaryID};
    auto task = controller->selectRegion();
    ASSERT_EQ(controller->windows().size(), 1u);
    EXPECT_EQ(controller->windows()[0]->geometry(), QRect(1440, 0, 800, 600));
    key(view(0), Qt::Key_Escape);
    EXPECT_EQ(result(task).value(), std::nullopt);

    screens.gone = {primaryID, secondID};
    auto none = controller->selectRegion();
    // Two selections of two displays each make four captures, so neither missing screen saved one.
    EXPECT_EQ(capture.requests.size(), 4u);
    // With no overlay to take input, the selection has to end by itself or the caller would wait
    // forever.
    EXPECT_EQ(result(none).value(), std::nullopt);
    EXPECT_FALSE(controller->isBusy());
}

TEST_F(AreaSelection, MovingOverAnotherOverlayDropsTheFirstOnesRectangle) {
    auto task = controller->selectRegion();
    press(view(0), {10, 10});
    // No release follows, so the rectangle is still open when the pointer turns up on the other
    // overlay. The selection itself stays pending until Escape.
    dragTo(view(0), {50, 50});
    hover(view(1), {5, 5});
    EXPECT_FALSE(view(0)->anchor());
    EXPECT_FALSE(view(0)->isDragging());
    key(view(1), Qt::Key_Escape);
    EXPECT_EQ(result(task).value(), std::nullopt);
}

TEST_F(AreaSelection, CrosshairAndLoupeStartWhereThePointerIsAndOnlyOnItsDisplay) {
    struct Case {
        std::optional<QPointF> pointer;
        std::optional<QPointF> onPrimary, onSecond; // in each overlay's points
    };
    // Pointers are in desktop points and the expectations in each overlay's own, so x 1500 becomes
    // 60 on the display that starts at 1440. A display's right edge is not part of it, which gives
    // x 1440 to the second one alone.
    const Case cases[] = {
        {QPointF(300, 200), QPointF(300, 200), std::nullopt},
        {QPointF(1500, 100), std::nullopt, QPointF(60, 100)},
        {QPointF(1440, 0), std::nullopt, QPointF(0, 0)},  // the shared edge belongs to the right-hand one
        {QPointF(2000, 700), std::nullopt, std::nullopt}, // below the smaller display
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer ? c.pointer->x() : -1);
        // Set before the selection starts, because the overlays take their first pointer position
        // from it without any mouse event.
        screens.pointer = c.pointer;
        auto task = controller->selectRegion();
        const std::optional<QPointF> expected[] = {c.onPrimary, c.onSecond};
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(view(i)->showsPointer(), expected[i].has_value()) << i;
            EXPECT_EQ(view(i)->loupeBox().has_value(), expected[i].has_value()) << i;
            if (expected[i]) {
                EXPECT_EQ(view(i)->cursorPoint(), *expected[i]) << i;
            }
        }
        key(view(0), Qt::Key_Escape);
        ASSERT_EQ(result(task).value(), std::nullopt);
    }

    // Moving on to the other display takes them along.
    screens.pointer = QPointF(300, 200);
    auto task = controller->selectRegion();
    hover(view(1), {5, 5});
    EXPECT_FALSE(view(0)->showsPointer());
    EXPECT_TRUE(view(1)->showsPointer());
    key(view(1), Qt::Key_Escape);
    EXPECT_EQ(result(task).value(), std::nullopt);
}

TEST_F(AreaSelection, TheCropIsOfTheFrozenPictureNotOfWhatTheScreenShowsLater) {
    auto task = controller->selectRegion();
    // Swapped after the freeze: a controller that captured again at the end of the drag would
    // return this picture and raise the request count.
    capture.pictures.insert_or_assign(secondID, RasterImage(patternImage(1600, 1200, 9), PixelScale(2)));
    drag(view(1), {0, 0}, {100, 100});
    auto outcome = result(task);
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((*outcome)->image().qImage().convertToFormat(QImage::Format_RGB32),
              secondPicture.copy(0, 0, 200, 200));
    EXPECT_EQ(capture.requests.size(), 2u);
}

TEST_F(AreaSelection, ADestroyedControllerEndsThePendingSelectionWithNothing) {
    auto task = controller->selectRegion();
    // The task outlives the controller here. Destruction has to complete it, or a caller awaiting
    // the selection would never resume. The fixture's second reset then finds nothing to destroy.
    controller.reset();
    EXPECT_EQ(result(task).value(), std::nullopt);
}

TEST(SelectionOverlayProbe, BuildsAnOverlayOnTheMainScreen) {
    EXPECT_TRUE(SelectionOverlayProbe::canConstruct());
}

} // namespace
} // namespace kp
