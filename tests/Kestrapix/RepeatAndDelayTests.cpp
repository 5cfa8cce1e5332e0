// "Repeat last area" and "Delayed capture": the remembered area captured again without an overlay, the
// countdown and its cancelling, through the environment over fake services.
#include "../KPCapture/VirtualClock.h"
#include "AppTesting.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using test::AppFixture;

std::string text(const QString& s) {
    return s.toStdString();
}

// Two side-by-side displays as the capture service found them.
const DisplaySnapshot left(1, std::nullopt, ScreenRect(0, 0, 1920, 1080), PixelScale::x1, true, std::nullopt);
// The displays meet at x = 1920, so the area remembered at x = 2000 begins 80 points inside this
// one.
const DisplaySnapshot right(2, std::nullopt, ScreenRect(1920, 0, 1920, 1080), PixelScale::x1, false,
                            std::nullopt);

// Builds the reply the capture service will give for an area. The source is the id of the display
// it was read from, and displays is the layout at that moment; the cases below vary these two to
// make the remembered area fit or not.
CaptureOutcome areaShot(QColor colour, ScreenRect rect, std::optional<std::uint32_t> source,
                        std::vector<DisplaySnapshot> displays) {
    return CaptureResult(test::solidImage(colour),
                         CaptureProvenance(QDateTime::currentDateTime(), rect, PixelScale::x1,
                                           std::move(displays), source, false));
}

// The area selected first: on the right display.
const ScreenRect selected(2000, 100, 8, 6);

// Leaves the app as after a first area capture: the rect and display 2 are remembered, the overlay
// has been called once, and one blue image has been copied. Tests that count from here must allow
// for that call and clear that image. Copy-only delivery makes the result visible in
// desktop->copied.
void selectOnce(AppFixture& app) {
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    (void)app.env->areaSelection();
    app.area->answer = std::optional(
        AreaSelectionController::Selection(selected, test::solidImage(Qt::blue), 2, PixelScale::x1));
    app.env->captures().captureArea();
    app.settle();
}

TEST(RepeatLastArea, withoutAnAreaYetItAsksForOneAndRemembersIt) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    (void)app.env->areaSelection();
    app.area->answer = std::optional(
        AreaSelectionController::Selection(selected, test::solidImage(Qt::blue), 2, PixelScale::x1));
    app.env->captures().captureRepeat();
    app.settle();
    EXPECT_EQ(app.area->calls, 1);
    EXPECT_TRUE(app.captures->requests.empty());
    ASSERT_EQ(app.desktop->copied.size(), 1u);
    EXPECT_EQ(app.env->captures().lastArea(), (CaptureRoad::RememberedArea{selected, 2}));

    // A cancelled selection keeps what was remembered.
    app.area->answer = std::optional<AreaSelectionController::Selection>();
    app.env->captures().captureArea();
    app.settle();
    EXPECT_EQ(app.env->captures().lastArea(), (CaptureRoad::RememberedArea{selected, 2}));
}

struct RepeatCase {
    // Also becomes part of the test's name in GoogleTest, so it must be unique and hold no spaces.
    const char* name;
    CaptureOutcome shot; // what reading the remembered area gives
    bool asksAgain;      // an overlay for a fresh area follows
    const char* title;   // the confirmation, after its leading space
    QColor copied;       // the image delivered; invalid: none
};

class Repeat : public ::testing::TestWithParam<RepeatCase> {};

// Colour tells which road the delivered image took: blue is the first selection, red the scripted
// reading of the remembered area, green a fresh selection. The blue copy is cleared first so that
// just the repeat's delivery is counted.
TEST_P(Repeat, readsTheRememberedAreaOrAsksWhenItNoLongerFits) {
    const RepeatCase& c = GetParam();
    AppFixture app;
    selectOnce(app);
    app.desktop->copied.clear();
    app.area->answer = std::optional(
        AreaSelectionController::Selection(selected, test::solidImage(Qt::green), 2, PixelScale::x1));
    app.captures->script.push_back(c.shot);

    app.env->captures().captureRepeat();
    app.settle();
    // The screen is read once, at the area, without the pointer, before any overlay.
    ASSERT_EQ(app.captures->requests.size(), 1u);
    EXPECT_EQ(app.captures->requests[0].mode, CaptureMode(AreaCapture{selected}));
    EXPECT_EQ(app.captures->requests[0].cursor, CursorPolicy::exclude);
    // The first selection already accounts for one call, so 2 means that exactly one more overlay
    // was shown.
    EXPECT_EQ(app.area->calls, c.asksAgain ? 2 : 1);
    EXPECT_EQ(text(app.env->statusItem()->title()), c.title);
    if (c.copied.isValid()) {
        ASSERT_EQ(app.desktop->copied.size(), 1u);
        EXPECT_EQ(app.desktop->copied[0].pixelColor(0, 0), c.copied);
    } else {
        EXPECT_TRUE(app.desktop->copied.empty());
    }
}

// After the move, display 1 spans x from 0 to 2560 and holds the area's 2000 to 2008, so the shot
// names source 1 where 2 was remembered. After the shrink, display 2 ends at 1920 + 84 = 2004,
// short of 2008, and at y = 50, above the area's 100. The two errors part ways: no displays leads
// to a fresh selection, while a failed read is reported and ends there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Repeat,
    ::testing::Values(RepeatCase{"stillOnItsDisplay", areaShot(Qt::red, selected, 2, {left, right}), false,
                                 " Captured", Qt::red},
                      RepeatCase{"itsDisplayWentAway", std::unexpected(CaptureError::noDisplaysAvailable()),
                                 true, " Captured", Qt::green},
                      // The right display now starts further right: the area lies on the left one.
                      RepeatCase{"theDisplaysMoved",
                                 areaShot(Qt::red, selected, 1,
                                          {DisplaySnapshot(1, std::nullopt, ScreenRect(0, 0, 2560, 1440),
                                                           PixelScale::x1, true, std::nullopt),
                                           DisplaySnapshot(2, std::nullopt, ScreenRect(2560, 0, 1920, 1080),
                                                           PixelScale::x1, false, std::nullopt)}),
                                 true, " Captured", Qt::green},
                      // Still display 2, but smaller: the area runs off its edge.
                      RepeatCase{"itsDisplayShrank",
                                 areaShot(Qt::red, selected, 2,
                                          {left, DisplaySnapshot(2, std::nullopt, ScreenRect(1920, 0, 84, 50),
                                                                 PixelScale::x1, false, std::nullopt)}),
                                 true, " Captured", Qt::green},
                      RepeatCase{"theScreenCouldNotBeRead",
                                 std::unexpected(CaptureError::captureFailed("The X server refused.")), false,
                                 " Screenshot failed", QColor()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepeatLastArea, theHotKeyRunsIt) {
    AppFixture app;
    selectOnce(app);
    app.env->hotKeys().dispatch(HotKeyIDs::registrationID(HotKeyID::captureRepeat));
    app.settle();
    ASSERT_EQ(app.captures->requests.size(), 1u);
    EXPECT_EQ(app.captures->requests[0].mode, CaptureMode(AreaCapture{selected}));
}

// ---- delayed capture ------------------------------------------------------------------------------------

// A clock whose sleeps wait until the test lets the next one end.
class HeldClock final : public ScrollingCaptureClock {
public:
    TimePoint now() override { return time; }
    // Suspends until a tick or a cancellation resumes it, and tells the caller which: true for a
    // tick, false for a cancellation. The deadline is not compared with the current time, so even
    // one already past waits for a tick.
    Task<bool> sleepUntil(TimePoint deadline, CancellationToken token) override {
        // A token cancelled beforehand ends the call before anything is stored in held, so a
        // waiting test does not mistake it for a sleep in progress.
        if (token.isCancelled()) co_return false;
        CancellationRegistration registration;
        const bool slept = co_await withContinuation<bool>([&](Resumer<bool> r) {
            held.emplace(r);
            registration = token.onCancel([r] { r.resume(false); });
        });
        held.reset();
        // Only a sleep that ran its course moves time, straight to its deadline; the max keeps
        // time from going backwards when the deadline lies behind it.
        if (slept) time = std::max(time, deadline);
        co_return slept;
    }
    // Ends the sleep in progress; false when none is.
    bool tick() {
        if (!held) return false;
        // Copied out first, because resuming may run the sleeper on to the line that empties held,
        // destroying the stored resumer while it is in use.
        const Resumer<bool> r = *held;
        r.resume(true);
        return true;
    }
    std::optional<Resumer<bool>> held;
    TimePoint time{};
};

// The services receive only the clock's address, so the clock must outlive the fixture; the tests
// here declare it first, which destroys it last.
AppFixture withClock(ScrollingCaptureClock& clock,
                     const std::function<void(SettingsStore&)>& configure = {}) {
    return AppFixture(std::chrono::milliseconds(2500), QStringLiteral("/opt/kestrapix/bin/kestrapix"),
                      configure, [&clock](AppServices& services) { services.clock = &clock; });
}

TEST(DelayedCapture, countsDownInTheTooltipThenCapturesTheDisplayUnderThePointer) {
    HeldClock clock;
    AppFixture app = withClock(clock, [](SettingsStore& s) {
        s.setValue(Settings::afterCapture, AfterCapture::copyOnly);
        s.setValue(Settings::cursor, CursorSetting::include);
    });
    app.env->hotKeys().dispatch(HotKeyIDs::registrationID(HotKeyID::captureDelayed));
    std::vector<std::string> steps;
    // Each pass catches one sleep, and the loop ends when the wait runs out with none in progress.
    // The number of steps is thus whatever the countdown made it, and a fourth sleep would show up
    // as an extra entry in steps.
    while (app.spinUntil([&] { return clock.held.has_value(); })) {
        steps.push_back(text(app.env->statusItem()->toolTip()));
        EXPECT_TRUE(app.captures->requests.empty());
        // The pointer setting the command saw is kept.
        if (steps.size() == 1) app.settings().setValue(Settings::cursor, CursorSetting::exclude);
        clock.tick();
    }
    app.settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"Capturing in 3 seconds", "Capturing in 2 seconds",
                                               "Capturing in 1 second"}));
    ASSERT_EQ(app.captures->requests.size(), 1u);
    EXPECT_EQ(app.captures->requests[0].mode, CaptureMode(FullscreenCapture{}));
    EXPECT_EQ(app.captures->requests[0].cursor, CursorPolicy::include);
    EXPECT_EQ(text(app.env->statusItem()->title()), " Captured");
    EXPECT_EQ(text(app.env->statusItem()->toolTip()), "copied");
    EXPECT_FALSE(app.env->captures().isCountingDown());
}

TEST(DelayedCapture, theKeyAgainCancelsTheCountdownAndTheNextOneRuns) {
    HeldClock clock;
    AppFixture app = withClock(clock);
    const std::uint32_t key = HotKeyIDs::registrationID(HotKeyID::captureDelayed);
    app.env->hotKeys().dispatch(key);
    ASSERT_TRUE(app.spinUntil([&] { return clock.held.has_value(); }));
    // One sleep is let go and the next awaited, so the cancelling key lands in the middle of the
    // countdown rather than at its start.
    clock.tick();
    ASSERT_TRUE(app.spinUntil([&] { return clock.held.has_value(); }));
    // Other captures wait for the countdown; the same key ends it.
    app.env->captures().captureFullscreen();
    app.env->hotKeys().dispatch(key);
    app.settle();
    EXPECT_FALSE(app.env->captures().isCapturing());
    EXPECT_TRUE(app.captures->requests.empty());
    EXPECT_TRUE(app.env->statusItem()->title().isEmpty());
    EXPECT_EQ(text(app.env->statusItem()->toolTip()), "Kestrapix");

    // After a cancelled countdown the key must start a new one. The single request at the end is
    // this one's: neither the refused full-screen capture nor the cancelled countdown is carried
    // out late.
    app.env->hotKeys().dispatch(key);
    while (app.spinUntil([&] { return clock.held.has_value(); }))
        clock.tick();
    app.settle();
    EXPECT_EQ(app.captures->requests.size(), 1u);
}

TEST(DelayedCapture, waitsTheStoredSecondsWhenOneToSixty) {
    struct Case {
        std::optional<std::int64_t> stored;
        int seconds;
    };
    // The ends 1 and 60 are accepted as they are. Just outside them, 0 and 61 fall back to 3
    // rather than to the nearest end, and so does -4. With nothing stored the default is 3 as
    // well.
    for (const Case& c :
         {Case{std::nullopt, 3}, Case{1, 1}, Case{60, 60}, Case{0, 3}, Case{61, 3}, Case{-4, 3}}) {
        test::VirtualClock clock;
        AppFixture app = withClock(clock, [&](SettingsStore& s) {
            s.setValue(Settings::afterCapture, AfterCapture::copyOnly);
            if (c.stored) s.setValue(Settings::delayedCaptureSeconds, *c.stored);
        });
        app.env->captures().captureDelayed();
        app.settle();
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(clock.elapsed(), std::chrono::seconds(c.seconds));
        EXPECT_EQ(app.captures->requests.size(), 1u);
    }
}

} // namespace
} // namespace kp
