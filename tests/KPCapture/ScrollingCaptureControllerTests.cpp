#include "SimulatedWindow.h"

#include "../KPStitch/SyntheticPage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kp;
using namespace kp::test;
using namespace std::chrono_literals;

namespace {

using Controller = ScrollingCaptureController;
using Error = ScrollingCaptureError;

QImage pageOf(int height, unsigned seed = 7) {
    PageOptions options;
    options.width = 480;
    options.contentHeight = height;
    options.seed = seed;
    return SyntheticPage(options).content().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

const ScreenRect area{ScreenPoint(100, 100), ScreenSize(480, 600)};

WindowLocator::Owner owner();

// One simulated window with everything a controller run needs.
struct Rig {
    explicit Rig(int pageHeight, int position = 0)
        : window{pageOf(pageHeight), 600, position, {}, {}, 0, {}} {}
    // The page's content scrolled between its fixed bars and beside its fixed left column, if it has them.
    explicit Rig(const SyntheticPage& page)
        : window{page.content().convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                 600,
                 0,
                 page.header().convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                 page.footer().convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                 0,
                 page.options().columnsScroll
                     ? QImage()
                     : page.leftColumnImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied)} {}
    SimulatedWindow window;
    FakeCaptureService service{window};
    FakeScrollDriver driver{window};
    FakeWindowLocator locator;
    VirtualClock clock;
    Controller controller{service, driver, locator, clock};
    std::vector<Controller::Progress> progress;
    std::vector<std::string> lines;

    Controller::Outcome run(Controller::Options options = {}) {
        controller.setTrace([this](const std::string& line) { lines.push_back(line); });
        return kp::waitFor(
            controller.capture(area, options, [this](Controller::Progress p) { progress.push_back(p); }));
    }
    // As a browser's page scrolls: its window's owner known, 120 rows a wheel click.
    Controller::Outcome runAsABrowser() {
        locator.owner = owner();
        driver.rowsPerClick = {120};
        return run();
    }
    Controller::Outcome runManually(std::function<bool()> shouldStop, Controller::Options options = {}) {
        return kp::waitFor(controller.captureManually(
            area, options, std::move(shouldStop), [this](Controller::Progress p) { progress.push_back(p); }));
    }
    // What the run traced, a line each.
    std::string trace() const {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }
    // The stitched image against the page's first `rows` rows.
    void expectStitchedPage(std::int64_t rows) {
        auto image = controller.finishedImage();
        ASSERT_TRUE(image);
        const QImage expected = window.page.copy(0, 0, window.page.width(), static_cast<int>(rows));
        EXPECT_EQ(firstDifferentRow(image->qImage().convertToFormat(expected.format()), expected), -1);
    }
};

WindowLocator::Owner owner() {
    return {QStringLiteral("Long Page"), 4242, 77};
}

} // namespace

TEST(ScrollingCapture, ScrollsAPageToItsEndAndStitchesItWhole) {
    struct Case {
        const char* name;
        std::vector<int> rowsPerClick;
        bool backwards;
        bool withOwner;
        double overlap = 0.3;
    };
    // Uneven steps miss the expected step, so the correlator alone must place them: half-frame steps.
    const Case cases[] = {
        {"steady", {60}, false, true},
        {"uneven steps", {55, 66, 58, 63}, false, true, 0.5},
        {"wheel moves the page backwards", {60}, true, true},
        {"no owner: hardware only", {60}, false, false},
        {"larger clicks than the default", {100}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(2000);
        rig.driver.rowsPerClick = c.rowsPerClick;
        rig.driver.backwards = c.backwards;
        if (c.withOwner) rig.locator.owner = owner();
        Controller::Options options;
        options.overlapFraction = c.overlap;
        auto result = rig.run(options);
        ASSERT_TRUE(result) << result.error().message().toStdString();
        EXPECT_EQ(result->rows, 2000);
        EXPECT_TRUE(result->warnings.empty());
        rig.expectStitchedPage(2000);
        ASSERT_FALSE(rig.progress.empty());
        EXPECT_EQ(rig.progress.front().frames, 2);
        EXPECT_EQ(rig.progress.back().frames, result->frameCount);
        // Without an owner every gesture went system-wide; with one the process delivery was enough.
        for (const auto& target : rig.driver.targets)
            EXPECT_EQ(std::holds_alternative<ScrollDriver::SystemWide>(target), !c.withOwner);
        EXPECT_EQ(rig.driver.pointer, ScreenPoint(5, 5));
        for (const CaptureRequest& request : rig.service.requests) {
            EXPECT_EQ(request.mode, CaptureMode(AreaCapture{area}));
            EXPECT_EQ(request.cursor, CursorPolicy::exclude);
        }
    }
}

// One controller, two runs whose frames differ in size: the gray buffers the first run left for reuse are
// sized for its frames, and the second run's pages come out whole all the same.
TEST(ScrollingCapture, ARunAfterOneOfAnotherFrameSize) {
    for (const int firstViewport : {450, 600}) {
        SCOPED_TRACE(firstViewport);
        Rig rig(2000);
        rig.service.grayRows = FakeCaptureService::GrayRowsFill::all;
        rig.window.viewport = firstViewport;
        auto first = rig.run();
        ASSERT_TRUE(first) << first.error().message().toStdString();
        EXPECT_EQ(first->rows, 2000);
        rig.expectStitchedPage(2000);

        rig.window.page = pageOf(2500, 11);
        rig.window.viewport = firstViewport == 450 ? 600 : 450;
        rig.window.position = 0;
        auto second = rig.run();
        ASSERT_TRUE(second) << second.error().message().toStdString();
        EXPECT_EQ(second->rows, 2500);
        rig.expectStitchedPage(2500);
    }
}

// The gray rows of each shot are the ones the service made while it read, where it made all of them;
// otherwise they come from the finished image. Frames left in the server's order, pad bytes and all, are
// stitched as they are. Either way the page comes out the same, opaque.
TEST(ScrollingCapture, GrayRowsMadeDuringTheReadAreTheRowsCompared) {
    using Fill = FakeCaptureService::GrayRowsFill;
    for (const Fill fill : {Fill::all, Fill::topHalf, Fill::none, Fill::serverOrder}) {
        SCOPED_TRACE(static_cast<int>(fill));
        for (const bool manual : {false, true}) {
            Rig rig(2000);
            rig.service.grayRows = fill;
            rig.locator.owner = owner();
            if (manual) {
                // The user scrolls 420 rows between polls until the end of the page.
                rig.service.beforeCapture = [&](int n) {
                    if (n % 3 == 0) rig.window.moveBy(420);
                };
            }
            auto result = manual ? rig.runManually({}) : rig.run();
            ASSERT_TRUE(result) << result.error().message().toStdString();
            EXPECT_EQ(result->rows, 2000);
            rig.expectStitchedPage(2000);
        }
    }
}

TEST(ScrollingCapture, ProbeMeasuresOneClickAndDerivesTheExpectedStep) {
    Rig rig(2000);
    rig.locator.owner = owner();
    rig.driver.rowsPerClick = {45};
    auto result = rig.run();
    ASSERT_TRUE(result) << result.error().message().toStdString();
    // Probe: 210pt is three default clicks, which moved the page 135 rows.
    EXPECT_DOUBLE_EQ(rig.controller.pointsPerClick(), 45.0);
    // Steps of 420pt are then nine clicks of 45 rows.
    ASSERT_GE(result->offsets.size(), 2u);
    EXPECT_EQ(result->offsets.front(), 405);
    const std::vector<std::string> expected{
        "posted to pid 4242 (lines) -210pt: no movement",
    };
    ASSERT_GE(rig.lines.size(), 2u);
    EXPECT_EQ(rig.lines[0], expected[0]);
    EXPECT_TRUE(rig.lines[1].starts_with("posted to pid 4242 (lines) +210pt: moved — forward 135px/high/"))
        << rig.lines[1];
    EXPECT_TRUE(rig.lines[1].ends_with("→ down")) << rig.lines[1];
}

TEST(ScrollingCapture, ProbeJudgesTheMovementByWhatMoved) {
    // Pages that mislead a correlator reading whole frames: fixed bars that stay put, a flat first screen,
    // look-alike boxes between flat stretches taller than the overlap. Clicks of 120 rows, as in a browser:
    // the probe (three default clicks) moves 360 rows, each later step of 420pt three clicks of 120.
    struct Case {
        const char* name;
        PageOptions page;
        int pageRows;
        std::string probeFinding = "(checked 360px: verified), backward";
    };
    PageOptions bars;
    bars.headerRows = 60;
    bars.footerRows = 40;
    PageOptions flatStart;
    flatStart.flatStartRows = 560;
    PageOptions blocks;
    blocks.layout = PageLayout::blocks;
    blocks.blankRows = 400;
    blocks.blockRows = 120;
    // Where the probe scroll overlaps only flat rows, it shows the direction but not the distance, which
    // one more click (120 rows) then measures.
    PageOptions wideBlank = blocks;
    wideBlank.blankRows = 560;
    wideBlank.blockRows = 160;
    // The content ends a little after a whole number of steps: the last one is short.
    const Case cases[] = {
        {"fixed header and footer", bars, 500 + 4 * 360 + 27},
        {"a first screen mostly flat", flatStart, 600 + 4 * 360 + 27},
        {"look-alike boxes between flat stretches", blocks, 600 + 5 * 360 + 27},
        {"a probe scroll across a flat stretch", wideBlank, 600 + 5 * 360 + 27, "(flat rows agree from "},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.page.contentHeight = c.pageRows;
        const SyntheticPage page(c.page);
        Rig rig(page);
        auto result = rig.runAsABrowser();
        const std::string trace = rig.trace();
        ASSERT_TRUE(result) << result.error().message().toStdString() << "\n" << trace;
        EXPECT_DOUBLE_EQ(rig.controller.pointsPerClick(), 120.0) << trace;
        ASSERT_GE(rig.lines.size(), 2u);
        // The first attempt (-210pt) finds the page at its top; the second moves it forward, confidently.
        const std::string& probe = rig.lines[1];
        EXPECT_TRUE(probe.starts_with("posted to pid 4242 (lines) +210pt: moved — ")) << probe;
        EXPECT_NE(probe.find(c.probeFinding), std::string::npos) << probe;
        EXPECT_TRUE(probe.ends_with("→ down")) << probe;
        // The header once at the top, all the content, no footer.
        const QImage expected = page.expectedStitch(rig.window.maxPosition(), rig.window.viewport);
        EXPECT_EQ(result->rows, expected.height());
        auto image = rig.controller.finishedImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(firstDifferentRow(image->qImage().convertToFormat(expected.format()), expected), -1);
        EXPECT_EQ(result->offsets.back(), 27) << trace;
    }
}

TEST(ScrollingCapture, WhiteStretchesTallerThanTheFrame) {
    // Text blocks under faint rules between white stretches of one to three frames, clicks of 120 rows.
    // The probe scroll (360 rows) leaves only white rows and the faint top rule of the next block in
    // common, which agree at many distances: the distance of a click must come from single clicks that
    // show real rows moving, or every step overshoots the frame. Beside a navigation column that stays
    // put, the white stretches are as blank as without it.
    for (const int column : {0, 120}) {
        SCOPED_TRACE(column ? "beside a fixed column" : "alone");
        PageOptions options;
        options.layout = PageLayout::stretches;
        options.blockRows = 100;
        options.blankRows = 600;
        options.contentHeight = 4300; // the last block is in view of the last, short step
        options.leftColumn = column;
        const SyntheticPage page(options);
        Rig rig(page);
        auto result = rig.runAsABrowser();
        const std::string trace = rig.trace();
        ASSERT_TRUE(result) << result.error().message().toStdString() << "\n" << trace;
        EXPECT_DOUBLE_EQ(rig.controller.pointsPerClick(), 120.0) << trace;
        EXPECT_EQ(result->rows, 4300) << trace;
        // Beside the column a join over white rows may be noted as checked; nothing is left out.
        if (column == 0) {
            EXPECT_TRUE(result->warnings.empty());
        }
        EXPECT_EQ(result->incomplete, std::nullopt);
        EXPECT_EQ(result->stickyColumns.left > 0, column > 0);
        const QImage expected = page.expectedStitch(rig.window.maxPosition(), rig.window.viewport);
        auto image = rig.controller.finishedImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(firstDifferentRow(image->qImage().convertToFormat(expected.format()), expected), -1)
            << trace;
        // The first report, while the first frames wait for the fixed bands, counts the first frame's rows.
        ASSERT_FALSE(rig.progress.empty());
        EXPECT_EQ(rig.progress.front(), (Controller::Progress{2, 600}));
        // Every step kept rows in common with the frame before it.
        for (const std::int64_t offset : result->offsets)
            EXPECT_LE(offset, 600 - Controller::leastOverlapRows);
    }
}

TEST(ScrollingCapture, AFlatStretchWithOneFaintRowComesOutWhole) {
    // A title over a flat stretch two frames tall with one faint row in it, then boxes; each step eases in,
    // its last three rows arriving one a capture. Over the stretch only the faint row shows them: a frame
    // taken before it came to rest would be placed a row or two off.
    PageOptions options;
    options.layout = PageLayout::blocks;
    options.firstBlockRows = 150;
    options.blankRows = 1200;
    options.faintRow = 600;
    options.contentHeight = 3000;
    const SyntheticPage page(options);
    Rig rig(page);
    int settled = 0;
    rig.driver.afterGesture = [&](int) {
        rig.window.lag = std::clamp(rig.window.position - settled, -3, 3);
        settled = rig.window.position;
    };
    rig.service.beforeCapture = [&](int) { rig.window.lag -= (rig.window.lag > 0) - (rig.window.lag < 0); };
    auto result = rig.runAsABrowser();
    const std::string trace = rig.trace();
    ASSERT_TRUE(result) << result.error().message().toStdString() << "\n" << trace;
    EXPECT_EQ(result->rows, 3000) << trace;
    rig.expectStitchedPage(3000);
}

TEST(ScrollingCapture, TheSettingsOfAnAutomaticRun) {
    struct Case {
        const char* name;
        std::int64_t speed;
        std::int64_t firstOffset; // clicks of 60 rows
    };
    // 1: 240pt; 2: 420pt; 3: 480pt; 4: 528pt; 5: as far as the 64 rows in common allow (536pt).
    const Case speeds[] = {
        {"cautious", 1, 240},
        {"default", 2, 420},
        {"3", 3, 480},
        {"4", 4, 480},
        {"largest", 5, 480},
        {"below the range", 0, 240},
        {"above the range", 9, 480},
    };
    for (const Case& c : speeds) {
        SCOPED_TRACE(c.name);
        Rig rig(3000);
        rig.locator.owner = owner();
        Controller::Options options;
        options.scrollSpeed = c.speed;
        auto result = rig.run(options);
        ASSERT_TRUE(result) << result.error().message().toStdString();
        ASSERT_FALSE(result->offsets.empty());
        EXPECT_EQ(result->offsets.front(), c.firstOffset);
        EXPECT_EQ(result->rows, 3000);
        rig.expectStitchedPage(3000);
    }
    {
        SCOPED_TRACE("fixed bars leave less to scroll at the largest step");
        PageOptions bars;
        bars.headerRows = 60;
        bars.footerRows = 40;
        const SyntheticPage page(bars);
        Rig rig(page);
        rig.locator.owner = owner();
        rig.driver.rowsPerClick = {20};
        Controller::Options options;
        options.scrollSpeed = 5;
        auto result = rig.run(options);
        ASSERT_TRUE(result) << result.error().message().toStdString();
        ASSERT_FALSE(result->offsets.empty());
        EXPECT_EQ(result->offsets.front(), 420); // 600 − 100 fixed − 64 in common, in whole clicks
        const QImage expected = page.expectedStitch(rig.window.maxPosition(), rig.window.viewport);
        auto image = rig.controller.finishedImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(firstDifferentRow(image->qImage().convertToFormat(expected.format()), expected), -1);
    }
    {
        SCOPED_TRACE("the wheel direction swapped");
        Rig rig(2000);
        rig.locator.owner = owner();
        Controller::Options options;
        options.reverseScrollDirection = true;
        auto result = rig.run(options);
        ASSERT_TRUE(result) << result.error().message().toStdString();
        rig.expectStitchedPage(2000);
        // The probe's first try asks for the page to go back: the wheel turns forward, and the page moves.
        ASSERT_FALSE(rig.driver.deltas.empty());
        EXPECT_EQ(rig.driver.deltas.front(), 210);
        EXPECT_TRUE(rig.lines.front().starts_with("posted to pid 4242 (lines) -210pt: moved"))
            << rig.lines.front();
    }
    {
        SCOPED_TRACE("the tallest result");
        Rig rig(5000);
        Controller::Options options;
        options.maximumHeight = 1500;
        auto result = rig.run(options);
        ASSERT_TRUE(result) << result.error().message().toStdString();
        EXPECT_EQ(result->rows, 1500);
        rig.expectStitchedPage(1500);
        ASSERT_FALSE(result->warnings.empty());
        EXPECT_EQ(result->warnings.front(),
                  "The capture reached its limit of 1500 rows; the rest of the page was left out.");
        // It stopped there: no step went past the frame that filled it.
        EXPECT_LT(rig.window.position, 1500);
    }
}

TEST(ScrollingCapture, FrameLimitAndEndOfPage) {
    {
        SCOPED_TRACE("maximumFrames 1 still takes two steps");
        Rig rig(5000);
        Controller::Options options;
        options.maximumFrames = 1;
        auto result = rig.run(options);
        ASSERT_TRUE(result) << result.error().message().toStdString();
        EXPECT_EQ(result->frameCount, 3);
        rig.expectStitchedPage(result->rows);
    }
    {
        SCOPED_TRACE("the page ends after four steps");
        Rig rig(600 + 4 * 420);
        auto result = rig.run();
        ASSERT_TRUE(result) << result.error().message().toStdString();
        EXPECT_EQ(result->frameCount, 5);
        EXPECT_EQ(rig.progress.size(), 4u);
    }
}

TEST(ScrollingCapture, StopKeepsWhatWasStitched) {
    Rig rig(5000);
    rig.driver.afterGesture = [&](int gesture) {
        if (gesture == 7) rig.controller.stop();
    };
    rig.locator.owner = owner();
    auto result = rig.run();
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_GE(result->frameCount, 2);
    EXPECT_LT(result->frameCount, 10);
    rig.expectStitchedPage(result->rows);
}

TEST(ScrollingCapture, StopBeforeTheSecondFrameKeepsTheFirst) {
    Rig rig(5000);
    rig.locator.owner = owner();
    // The first gesture belongs to the probe, before any frame is stitched.
    rig.driver.afterGesture = [&](int gesture) {
        if (gesture == 1) rig.controller.stop();
    };
    auto result = rig.run();
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_EQ(result->frameCount, 1);
    EXPECT_EQ(result->rows, 600);
    rig.expectStitchedPage(600);
}

TEST(ScrollingCapture, ErrorsBeforeAnyScrolling) {
    {
        Rig rig(2000);
        rig.driver.posts = false;
        auto result = rig.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error::accessibilityRequired());
        EXPECT_EQ(rig.locator.lookups, 0);
        EXPECT_EQ(rig.service.captures, 0);
    }
    {
        Rig rig(2000);
        auto result =
            kp::waitFor(rig.controller.capture(ScreenRect(ScreenPoint(0, 0), ScreenSize(300, 199.5)), {}));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error::regionTooSmall());
        EXPECT_EQ(rig.service.captures, 0);
        auto manual = kp::waitFor(
            rig.controller.captureManually(ScreenRect(ScreenPoint(0, 0), ScreenSize(300, 199.5)), {}, {}));
        EXPECT_EQ(manual.error(), Error::regionTooSmall());
        EXPECT_EQ(rig.service.captures, 0);
    }
}

TEST(ScrollingCapture, PagesThatDoNotScrollForward) {
    struct Case {
        const char* name;
        bool withOwner;
        int position; // -1: at the end
        QString message;
        std::size_t gestures;
    };
    const Case cases[] = {
        {"no window under the area", false, 0,
         "The page did not scroll. No window was found under the region — pick an area inside the window you "
         "want "
         "to capture.",
         2},
        {"a window that ignores scrolling", true, 0,
         "The page did not scroll. Long Page did not respond to scrolling, in either direction, as a posted "
         "event or "
         "as hardware input. Some windows cannot be scrolled this way; choose \"I'll scroll it myself\" and "
         "scroll "
         "it by hand.",
         4},
        {"a page already at its end", true, -1,
         "The page did not scroll. Long Page is already at the end of its content, so there is nothing below "
         "to "
         "capture. Scroll back to where the capture should start and try again.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(2000);
        if (c.withOwner) rig.locator.owner = owner();
        if (c.position < 0) {
            rig.window.position = rig.window.maxPosition();
        } else {
            rig.driver.acceptsHardware = rig.driver.acceptsProcess = false;
        }
        auto result = rig.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        if (c.gestures) {
            EXPECT_EQ(rig.driver.targets.size(), c.gestures); // no scroll back without movement
        }
        EXPECT_EQ(rig.controller.movedBackwardsOnly(), c.position < 0);
        EXPECT_EQ(rig.driver.pointer, ScreenPoint(5, 5));
        EXPECT_FALSE(rig.controller.finishedImage());
    }
}

TEST(ScrollingCapture, HardwareScrollingPutsThePointerBack) {
    struct Case {
        const char* name;
        std::optional<int> failCapture;
        bool cancel;
    };
    const Case cases[] = {
        {"success", std::nullopt, false}, {"capture fails", 40, false}, {"cancelled", std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(3000);
        rig.locator.owner = owner();
        rig.driver.acceptsProcess = false;
        rig.service.failAt = c.failCapture;
        if (c.cancel)
            rig.service.beforeCapture = [&](int n) {
                if (n == 40) rig.controller.cancel();
            };
        auto result = rig.run();
        EXPECT_GT(rig.driver.warps, 1);
        EXPECT_EQ(rig.driver.pointer, ScreenPoint(5, 5));
        if (c.failCapture) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(),
                      Error::captureFailed(CaptureError::captureFailed(QStringLiteral("gone"))));
            EXPECT_EQ(result.error().message(), QStringLiteral("Capture failed: gone"));
        } else if (c.cancel) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), Error::cancelled());
        } else {
            ASSERT_TRUE(result) << result.error().message().toStdString();
            rig.expectStitchedPage(3000);
        }
    }
}

TEST(ScrollingCapture, StallsAndRejectedFrames) {
    {
        SCOPED_TRACE("the page stops moving after the probe");
        Rig rig(3000);
        rig.locator.owner = owner();
        rig.driver.respondsTo = 3; // probe: -210 (nothing), +210, back
        auto result = rig.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(
            result.error().message(),
            QStringLiteral("Only the first screenful could be captured before the page stopped moving."));
        auto image = rig.controller.finishedImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->qImage().height(), 600);
    }
    struct Case {
        int jumpAtGesture;
        bool keepsResult;
    };
    for (const Case c : {Case{4, false}, Case{7, true}}) {
        SCOPED_TRACE(c.jumpAtGesture);
        Rig rig(6000);
        rig.locator.owner = owner();
        rig.driver.afterGesture = [&](int gesture) {
            if (gesture == c.jumpAtGesture) rig.window.moveBy(1200); // far beyond any overlap
        };
        auto result = rig.run();
        if (c.keepsResult) {
            ASSERT_TRUE(result) << result.error().message().toStdString();
            ASSERT_EQ(result->warnings.size(), 1u);
            EXPECT_TRUE(result->warnings[0].starts_with("Stopped early: ")) << result->warnings[0];
            rig.expectStitchedPage(result->rows);
        } else {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().is<Error::Stalled>());
            EXPECT_FALSE(result.error().message().isEmpty());
        }
    }
}

TEST(ScrollingCapture, SettleWaitsFollowTheOptions) {
    // A still page: the change after a step counts once three captures in a row agree.
    Rig rig(600 + 420);
    rig.locator.owner = owner();
    Controller::Options options;
    options.settleInterval = 10ms;
    auto result = rig.run(options);
    ASSERT_TRUE(result) << result.error().message().toStdString();
    // Every wait ended on agreeing captures, none on the 1.5 s timeout, and all time went to 10 ms pauses.
    EXPECT_LT(rig.clock.elapsed(), 1500ms);
    EXPECT_EQ(rig.clock.elapsed() % 10ms, 0ms);
    EXPECT_GT(rig.clock.elapsed(), 0ms);
    // A page that never settles gives its latest picture at the timeout, 1.5 s by default. Its left edge
    // flickers between black and white at every capture, far more than the stillness tolerance allows,
    // yet little enough for the frames to line up.
    Controller::Options slow;
    slow.settleTimeout = 200ms;
    slow.maximumFrames = 2;
    Rig still(3000);
    still.locator.owner = owner();
    ASSERT_TRUE(still.run(slow));
    Rig restless(3000);
    int tick = 0;
    restless.service.beforeCapture = [&](int) {
        const QRgb ink = ++tick % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        for (int y = restless.window.position; y < restless.window.position + 600; ++y)
            for (int x = 0; x < 4; ++x)
                restless.window.page.setPixel(x, y, ink);
    };
    restless.locator.owner = owner();
    auto restlessResult = restless.run(slow);
    ASSERT_TRUE(restlessResult) << restlessResult.error().message().toStdString();
    // Every frame is still taken: the first and the two steps allowed, 420 new rows each.
    EXPECT_EQ(restlessResult->frameCount, 3);
    EXPECT_EQ(restlessResult->rows, 600 + 2 * 420);
    EXPECT_TRUE(restlessResult->warnings.empty());
    // No wait ended on agreeing captures: each ran to its timeout, which the still page never needed.
    EXPECT_EQ(restless.clock.elapsed() % slow.settleTimeout, 0ms);
    EXPECT_GT(restless.clock.elapsed(), still.clock.elapsed());
}

TEST(ScrollingCapture, ResultsWithoutASession) {
    Rig rig(2000);
    EXPECT_FALSE(rig.controller.finishedImage());
    EXPECT_EQ(rig.controller.writePNG("/nonexistent/x.png").error(), Error::noContentCaptured());
}

TEST(ScrollingCapture, WritesTheStitchedRowsAsPNG) {
    Rig rig(1500);
    ASSERT_TRUE(rig.run().has_value());
    QTemporaryDir dir;
    const std::string path = dir.filePath("long.png").toStdString();
    ASSERT_TRUE(rig.controller.writePNG(path));
    QImage written(QString::fromStdString(path));
    ASSERT_EQ(written.height(), 1500);
    EXPECT_EQ(firstDifferentRow(written.convertToFormat(rig.window.page.format()), rig.window.page), -1);
    auto unwritable = rig.controller.writePNG(dir.filePath("missing/long.png").toStdString());
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error().is<Error::WriteFailed>());
}

TEST(ScrollingCaptureError, Messages) {
    const std::pair<Error, QString> cases[] = {
        {Error::pageDidNotScroll(std::nullopt, false),
         QStringLiteral("The page did not scroll. No window was found under the region — pick an area inside "
                        "the window you want to capture.")},
        {Error::pageDidNotScroll(QStringLiteral("Notes"), true),
         QStringLiteral("The page did not scroll. Notes is already at the end of its content, so there is "
                        "nothing below to capture. Scroll back to where the capture should start and try "
                        "again.")},
        {Error::pageNotMatched(QStringLiteral("Notes")),
         QStringLiteral(
             "The page could not be followed. Notes moved when it was scrolled, but Kestrapix could "
             "not match what it showed before with what it showed after. Some pages change too "
             "much as they move to be followed this way; choose \"I'll scroll it myself\" and "
             "scroll it by hand.")},
        {Error::pageNotMatched(std::nullopt),
         QStringLiteral("The page could not be followed. The window under the region moved when it was "
                        "scrolled, but Kestrapix could not match what it showed before with what it showed "
                        "after. Some pages change too much as they move to be followed this way; choose "
                        "\"I'll scroll it myself\" and scroll it by hand.")},
        {Error::pageDidNotScroll(QStringLiteral("Notes"), false),
         QStringLiteral(
             "The page did not scroll. Notes did not respond to scrolling, in either direction, as "
             "a posted event or as hardware input. Some windows cannot be scrolled this way; "
             "choose \"I'll scroll it myself\" and scroll it by hand.")},
        {Error::stalled(Error::Stalled::Mode::automatic),
         QStringLiteral("Only the first screenful could be captured before the page stopped moving.")},
        {Error::stalled(Error::Stalled::Mode::manual),
         QStringLiteral("No scrolling was detected. Scroll the window while the capture is running.")},
        {Error::stalled(Error::Stalled::Mode::automatic, StitchRejection::SizeChanged{}),
         QStringLiteral("The window changed size during the capture.")},
        {Error::stalled(Error::Stalled::Mode::manual, StitchRejection::LimitReached{900}),
         QStringLiteral("The capture reached its limit of 900 rows. Try scrolling more slowly, a little at a "
                        "time.")},
        {Error::accessibilityRequired(),
         QStringLiteral(
             "Scrolling capture needs synthetic input so Kestrapix can scroll the window for you.")},
        {Error::regionTooSmall(),
         QStringLiteral(
             "Choose a taller region — there is not enough overlap between frames to line them up.")},
        {Error::noContentCaptured(), QStringLiteral("Nothing was captured.")},
        {Error::cancelled(), QStringLiteral("The scrolling capture was cancelled.")},
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(error.message(), message);
    EXPECT_EQ(
        (Controller::Method{Controller::Method::ToProcess{812}, ScrollDriver::Granularity::pixels}.name()),
        "posted to pid 812 (pixels)");
    EXPECT_EQ((Controller::Method{Controller::Method::Hardware{}, ScrollDriver::Granularity::lines}.name()),
              "hardware (lines)");
}

TEST(ScrollDriver, ClicksForADistance) {
    const struct {
        std::int64_t delta;
        double perClick;
        std::int64_t clicks;
    } cases[] = {{0, 60, 0},   {1, 60, 1},    {-29, 60, 1}, {119, 60, 1},
                 {120, 60, 2}, {-420, 60, 7}, {420, 0, 7},  {210, 45, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ScrollDriver::clicks(c.delta, c.perClick), c.clicks) << c.delta;
}

// ---- manual mode -------------------------------------------------------------------------------------

namespace {
// The user's scrolling, as poll number (capture number − 1) → rows moved before that capture.
void script(Rig& rig, std::map<int, int> moves) {
    rig.service.beforeCapture = [&rig, moves = std::move(moves)](int capture) {
        if (auto it = moves.find(capture - 1); it != moves.end()) rig.window.moveBy(it->second);
    };
}
const QString noScrolling =
    QStringLiteral("No scrolling was detected. Scroll the window while the capture is running.");
} // namespace

TEST(ManualScrollingCapture, EndsWithoutScrolling) {
    {
        SCOPED_TRACE("asked to stop at once");
        Rig rig(2000);
        auto result = rig.runManually([] { return true; });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), noScrolling);
        EXPECT_EQ(rig.service.captures, 1);
    }
    {
        SCOPED_TRACE("the user never scrolls");
        Rig rig(2000);
        auto result = rig.runManually([] { return false; });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), noScrolling);
        EXPECT_EQ(rig.service.captures, 1 + 250);
        EXPECT_EQ(rig.clock.elapsed(), 250 * 120ms);
        EXPECT_EQ(rig.driver.gestures, 0);
        EXPECT_EQ(rig.driver.warps, 0);
    }
}

TEST(ManualScrollingCapture, TakesAFrameOnceThePictureIsStillAgain) {
    Rig rig(2000);
    script(rig, {{4, 90}, {5, 60}}); // a scroll spread over two polls
    auto result = rig.runManually([] { return false; });
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_EQ(result->frameCount, 2);
    EXPECT_EQ(result->rows, 600 + 150);
    // Polls 4 and 5 moved, poll 6 equals poll 5 and is taken, then 34 idle polls end the run.
    EXPECT_EQ(rig.service.captures, 1 + 6 + 34);
    ASSERT_EQ(rig.progress.size(), 1u);
    EXPECT_EQ(rig.progress[0].frames, 2);
    rig.expectStitchedPage(750);
}

TEST(ManualScrollingCapture, FrameLimitAndStop) {
    std::map<int, int> moves;
    for (int poll = 2; poll < 60; poll += 3)
        moves[poll] = 100;
    {
        Rig rig(5000);
        script(rig, moves);
        Controller::Options options;
        options.maximumFrames = 5;
        auto result = rig.runManually([] { return false; }, options);
        ASSERT_TRUE(result) << result.error().message().toStdString();
        EXPECT_EQ(result->frameCount, 5);
        rig.expectStitchedPage(1000);
    }
    {
        Rig rig(5000);
        script(rig, moves);
        auto result = rig.runManually([&] { return rig.service.captures >= 10; });
        ASSERT_TRUE(result) << result.error().message().toStdString();
        EXPECT_EQ(result->frameCount, 4);
    }
}

TEST(ManualScrollingCapture, AScrollTooLargeToLineUp) {
    struct Case {
        std::map<int, int> moves;
        bool keepsResult;
    };
    const Case cases[] = {
        {{{2, 700}, {5, 100}, {8, 100}}, false},           // the second frame does not overlap the first
        {{{2, 100}, {5, 100}, {8, 800}, {11, 100}}, true}, // the fourth does not overlap the third
    };
    for (const Case& c : cases) {
        Rig rig(5000);
        script(rig, c.moves);
        auto result = rig.runManually([] { return false; });
        if (c.keepsResult) {
            ASSERT_TRUE(result) << result.error().message().toStdString();
            ASSERT_EQ(result->warnings.size(), 1u);
            EXPECT_TRUE(result->warnings[0].starts_with("Stopped early: "));
            EXPECT_TRUE(result->warnings[0].ends_with(
                " Scrolling in smaller steps keeps enough overlap between frames."));
        } else {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().message().endsWith(
                QStringLiteral(" Try scrolling more slowly, a little at a time.")))
                << result.error().message().toStdString();
        }
    }
}

// A try that finds no way to scroll the page ends within seconds of the controller's own clock, however
// the picture behaves meanwhile, and puts back every wheel click it posted: the page is where the user
// had it, to go on by hand from there. A page that moved is never said to be at its end unless it lined up
// moving back and did not move forward at all.
TEST(ScrollingCapture, AFailedTryEndsWithinSecondsAndPutsThePageBack) {
    // What the page shows away from where it started: its own content, other content at every movement
    // (some offset may still look likely, though none lines up), or a plain shade that matches nothing.
    enum class Elsewhere { itself, otherContent, plainShade };
    enum class Told { didNotScroll, notMatched, stalled };
    struct Case {
        const char* name;
        bool scrolls;  // the wheel moves the page
        bool flickers; // part of the picture changes at every capture, as a clock or an animation does
        Elsewhere above, below; // of the start: above is the wheel's backward way
        Told told;
        bool posted = true; // events sent to the process move it too, not only the X server's wheel
        int start = 900;    // 0: at its top, where clicks backward do nothing
    };
    const Case cases[] = {
        {"ignores the wheel", false, false, Elsewhere::itself, Elsewhere::itself, Told::didNotScroll},
        {"ignores the wheel and flickers", false, true, Elsewhere::itself, Elsewhere::itself,
         Told::didNotScroll},
        {"moves, but its content is other at every stop", true, false, Elsewhere::otherContent,
         Elsewhere::otherContent, Told::stalled},
        {"moves, flickers, and its content is other at every stop", true, true, Elsewhere::otherContent,
         Elsewhere::otherContent, Told::stalled},
        {"moves, but nothing ever lines up", true, false, Elsewhere::plainShade, Elsewhere::plainShade,
         Told::notMatched},
        {"lines up moving back, but not moving on", true, false, Elsewhere::itself, Elsewhere::plainShade,
         Told::notMatched, false},
        {"at its top, moves but nothing lines up", true, false, Elsewhere::itself, Elsewhere::plainShade,
         Told::notMatched, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int start = c.start;
        Rig rig(4000, start);
        rig.locator.owner = owner();
        rig.driver.acceptsHardware = c.scrolls;
        rig.driver.acceptsProcess = c.scrolls && c.posted;
        const QImage original = rig.window.page;
        int shownFor = start;
        // Each stop away from the start shows what the case says, the same for as long as the page rests
        // there, and the page's own content again once back.
        rig.service.beforeCapture = [&](int n) {
            const int at = rig.window.position;
            const Elsewhere there = at < start ? c.above : at > start ? c.below : Elsewhere::itself;
            if (at != shownFor) {
                shownFor = at;
                if (there == Elsewhere::itself) {
                    rig.window.page = original;
                } else if (there == Elsewhere::otherContent) {
                    rig.window.page = pageOf(4000, 100 + static_cast<unsigned>(n));
                } else {
                    rig.window.page = original;
                    rig.window.page.fill(QColor(60 + (at / 7) % 120, 90, 120));
                }
            }
            if (!c.flickers) return;
            QPainter painter(&rig.window.page);
            for (int place = 0; place < 6; ++place)
                painter.fillRect(40 + place * 60, start + 40 + place * 90, 40, 20,
                                 n % 2 == 0 ? Qt::black : Qt::white);
        };
        auto result = rig.run();
        ASSERT_FALSE(result);
        const std::string message = result.error().message().toStdString() + "\n" + rig.trace();
        // A page that never comes to rest costs every wait its whole timeout, and still the try is over
        // in seconds.
        EXPECT_LE(rig.clock.elapsed(), 20s) << message;
        EXPECT_EQ(rig.window.position, start);
        EXPECT_EQ(rig.driver.pointer, ScreenPoint(5, 5));
        switch (c.told) {
        case Told::didNotScroll:
            EXPECT_TRUE(result.error().is<Error::PageDidNotScroll>()) << message;
            break;
        case Told::notMatched:
            EXPECT_TRUE(result.error().is<Error::PageNotMatched>()) << message;
            break;
        case Told::stalled:
            EXPECT_TRUE(result.error().is<Error::Stalled>()) << message;
            break;
        }
        EXPECT_FALSE(rig.controller.movedBackwardsOnly()) << message;
        EXPECT_EQ(result.error().advisesScrollingByHand(), c.told != Told::stalled) << message;
    }
}
