// The real kestrapix in the Wayland session of scripts/wharness: sway with two 1920x1080 outputs side by
// side, the portal's screenshots, the status item's menu on the bus.
#include "FakePortal.h"
#include "PageWindow.h"
#include "WaylandSession.h"

#include "../KPCapture/Pattern.h"

#include "KPHotKeys/HotKeyBinding.h"
#include "KPHotKeys/XkbLayouts.h"
#include "KPWayland/WaylandKeyboardLayout.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace kp::test {
namespace {

// A pattern window on each output, each of its own seed, tiled to fill the output below the bar.
struct Patterns {
    Child left, right;
    std::optional<QRect> leftRect, rightRect;
    static constexpr int leftSeed = 3, rightSeed = 41;

    Patterns() {
        show(left, "HEADLESS-1", leftSeed, "pattern-left");
        show(right, "HEADLESS-2", rightSeed, "pattern-right");
        pumpUntil(
            [&] {
                return (leftRect = windowTitled("pattern-left")) &&
                       (rightRect = windowTitled("pattern-right"));
            },
            10000);
    }
    static void show(Child& child, const QString& output, int seed, const QString& title) {
        sway("focus output " + output);
        startAsUser(child.process, KP_PATTERN_WINDOW,
                    {"0", "0", "1920", "1080", QString::number(seed), title});
        pumpUntil([&] { return windowTitled(title).has_value(); }, 10000);
        pump(300);
    }
};

// True when `image` is the pattern of `seed`, drawn at `window`'s top-left, over the global rectangle that
// begins at `origin`, `scale` pixels a point (the pattern window draws one pattern pixel a point).
::testing::AssertionResult showsPattern(const QImage& image, QPoint origin, const QRect& window, int seed,
                                        int scale = 1) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb expected =
                patternColor(origin.x() + x / scale - window.x(), origin.y() + y / scale - window.y(), seed);
            const QRgb found = image.pixel(x, y);
            if (qRed(found) != qRed(expected) || qGreen(found) != qGreen(expected) ||
                qBlue(found) != qBlue(expected)) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << std::hex << found << ", not " << expected;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct RunningApp {
    Home home;
    Child child;
    std::optional<StatusItem> item;

    // On the session's bus, or on the test's own `fake` one, whose watcher is answered by this process.
    explicit RunningApp(AfterCapture after, FakeDesktopBus* fake = nullptr,
                        const std::function<void(SettingsStore&)>& alsoSet = {}) {
        home.configure(after);
        if (alsoSet) {
            {
                SettingsStore settings(std::make_shared<DefaultsStore>(home.settingsFile));
                alsoSet(settings);
            }
            home.openUp();
        }
        child.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = home.environment();
        if (fake) environment.insert("DBUS_SESSION_BUS_ADDRESS", fake->address());
        startAsUser(child.process, KESTRAPIX_EXECUTABLE, {}, environment);
        if (!fake) {
            pumpUntil([&] { return (item = statusItem()).has_value(); }, 20000);
            return;
        }
        if (!pumpUntil([&] { return !fake->items().isEmpty(); }, 20000)) return;
        qputenv("KP_TEST_BUS_ADDRESS", fake->address().toUtf8());
        item = statusItem(fake->items().front());
    }
    ~RunningApp() { qunsetenv("KP_TEST_BUS_ADDRESS"); }
    // The menu is read afresh for each try: while the application rebuilds it after a capture, a read can
    // come back without the entry.
    bool click(const QString& label) {
        return item && pumpUntil([&] { return clickMenuEntry(*item, label); }, 15000);
    }
    static std::string windowsShown() {
        std::string list;
        for (const ShownWindow& w : shownWindows())
            list += (w.appID + " '" + w.title + "' " + QString::number(w.rect.x()) + "," +
                     QString::number(w.rect.y()) + " " + QString::number(w.rect.width()) + "x" +
                     QString::number(w.rect.height()) + (w.fullscreen ? " fullscreen" : "") + "; ")
                        .toStdString();
        return list;
    }
    // Capture Area from the tray, until an overlay covers each output.
    ::testing::AssertionResult opensOverlays() {
        if (!click("Capture Area"))
            return ::testing::AssertionFailure()
                   << "no Capture Area in the menu: " << (item ? menuLayout(*item).toStdString() : "no item");
        if (!pumpUntil([&] { return showsOverlays(); }, 10000))
            return ::testing::AssertionFailure() << "no overlay on both outputs: " << windowsShown();
        return ::testing::AssertionSuccess();
    }
    // Where the overlays lie, left to right.
    static std::vector<QRect> overlays() {
        std::vector<QRect> covered;
        for (const ShownWindow& w : shownWindows())
            if (w.fullscreen && w.appID.contains("kestrapix", Qt::CaseInsensitive)) covered.push_back(w.rect);
        std::sort(covered.begin(), covered.end(),
                  [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        return covered;
    }
    bool showsOverlays() const {
        int covering = 0;
        for (const ShownWindow& w : shownWindows())
            if (w.title != "pattern-left" && w.title != "pattern-right" && w.fullscreen) ++covering;
        return covering == 2;
    }
    std::optional<QImage> nextSave(qsizetype count, int milliseconds = 15000) const {
        if (!pumpUntil([&] { return home.savedFiles().size() > count; }, milliseconds)) return std::nullopt;
        pump(300);
        return QImage(QDir(home.shots).filePath(home.savedFiles().back()));
    }
    // Waits for an editor, then saves its picture with Ctrl+S.
    std::optional<QImage> saveFromEditor(int milliseconds = 15000) const {
        const auto editorShown = [] {
            for (const ShownWindow& w : shownWindows())
                if (w.title.startsWith("Screenshot 2")) return true;
            return false;
        };
        if (!pumpUntil(editorShown, milliseconds)) return std::nullopt;
        pump(1000);
        if (!keys({"ctrl"}, "s")) return std::nullopt;
        return nextSave(home.savedFiles().size());
    }
};

TEST(WaylandEndToEnd, theStatusItemOffersTheCapturesOnTheBus) {
    RunningApp app(AfterCapture::saveOnly);
    ASSERT_TRUE(app.item) << "no status item was registered with the watcher";
    const QString layout = menuLayout(*app.item);
    for (const char* label : {"Capture Area", "Capture Fullscreen", "Quit Kestrapix"})
        EXPECT_TRUE(layout.contains(label)) << label << " is not in the menu: " << layout.toStdString();
}

// The frozen overlay is one full-screen window on each output, and Escape ends the selection.
TEST(WaylandEndToEnd, anAreaSelectionCoversEachOutputWithItsOwnOverlay) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect && patterns.rightRect) << "the pattern windows did not show";
    RunningApp app(AfterCapture::editor);
    ASSERT_TRUE(app.opensOverlays());
    EXPECT_EQ(RunningApp::overlays(),
              (std::vector<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}));
    pump(500);
    ASSERT_TRUE(keys({}, "Escape"));
    EXPECT_TRUE(pumpUntil([&] { return !app.showsOverlays(); }, 10000)) << "Escape left the overlays";
}

// A drag on the overlay of either output, through to the saved file: the pixels under the area, exactly.
TEST(WaylandEndToEnd, anAreaDraggedOnEitherOutputIsSavedPixelForPixel) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect && patterns.rightRect) << "the pattern windows did not show";
    Pointer pointer(QSize(3840, 1080));
    ASSERT_TRUE(pointer.isReady()) << "no virtual pointer";
    RunningApp app(AfterCapture::saveOnly);
    struct Case {
        QPoint from, to;
        QRect window;
        int seed;
    };
    for (const Case& c : {Case{{300, 200}, {700, 650}, *patterns.leftRect, Patterns::leftSeed},
                          Case{{2300, 300}, {2941, 777}, *patterns.rightRect, Patterns::rightSeed}}) {
        SCOPED_TRACE(c.from.x());
        const qsizetype before = app.home.savedFiles().size();
        ASSERT_TRUE(app.opensOverlays());
        pump(500);
        ASSERT_TRUE(pointer.drag(c.from, c.to));
        const std::optional<QImage> saved = app.nextSave(before);
        ASSERT_TRUE(saved) << "the drag saved nothing";
        EXPECT_EQ(saved->size(), QSize(c.to.x() - c.from.x(), c.to.y() - c.from.y()));
        EXPECT_TRUE(showsPattern(*saved, c.from, c.window, c.seed));
        EXPECT_TRUE(pumpUntil([&] { return !app.showsOverlays(); }, 5000)) << "the overlays stayed";
    }
}

// Without a display named, fullscreen is the output where a window of ours last saw the pointer: here the
// overlay, left with Escape.
TEST(WaylandEndToEnd, fullscreenIsTheOutputWhereThePointerWasLastSeenPixelForPixel) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect && patterns.rightRect) << "the pattern windows did not show";
    Pointer pointer(QSize(3840, 1080));
    ASSERT_TRUE(pointer.isReady()) << "no virtual pointer";
    RunningApp app(AfterCapture::saveOnly);
    struct Case {
        QPoint at;
        QRect window;
        int seed;
    };
    for (const Case& c : {Case{{2500, 500}, *patterns.rightRect, Patterns::rightSeed},
                          Case{{700, 500}, *patterns.leftRect, Patterns::leftSeed}}) {
        SCOPED_TRACE(c.at.x());
        ASSERT_TRUE(app.opensOverlays());
        pump(300);
        ASSERT_TRUE(pointer.move(c.at - QPoint(5, 5)) && pointer.move(c.at));
        pump(300);
        ASSERT_TRUE(keys({}, "Escape"));
        ASSERT_TRUE(pumpUntil([&] { return !app.showsOverlays(); }, 10000)) << "Escape left the overlays";
        // The portal's picture shows the pointer: it waits over the other output, where no window of ours
        // sees it.
        ASSERT_TRUE(pointer.move(QPoint(c.at.x() < 1920 ? 2500 : 700, 500)));
        pump(300);
        const qsizetype before = app.home.savedFiles().size();
        ASSERT_TRUE(app.click("Capture Fullscreen"));
        const std::optional<QImage> saved = app.nextSave(before);
        ASSERT_TRUE(saved) << "nothing was saved";
        ASSERT_EQ(saved->size(), QSize(1920, 1080));
        const QPoint origin(c.window.x() < 1920 ? 0 : 1920, 0);
        EXPECT_TRUE(showsPattern(saved->copy(QRect(c.window.topLeft() - origin, c.window.size())),
                                 c.window.topLeft(), c.window, c.seed));
    }
}

// One output at twice the scale of the other: each has its overlay, and an area dragged on the finer one
// is saved at its two pixels a point, pixel for pixel.
TEST(WaylandEndToEnd, anAreaOnAnOutputAtScale2IsSavedAtItsPixels) {
    ASSERT_TRUE(sway("output HEADLESS-2 scale 2"));
    struct Restore {
        ~Restore() { sway("output HEADLESS-2 scale 1"); }
    } restore;
    pump(500);
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect && patterns.rightRect) << "the pattern windows did not show";
    ASSERT_EQ(patterns.rightRect->right(), 1920 + 960 - 1);
    Pointer pointer(QSize(1920 + 960, 1080));
    ASSERT_TRUE(pointer.isReady()) << "no virtual pointer";
    RunningApp app(AfterCapture::saveOnly);
    ASSERT_TRUE(app.opensOverlays());
    EXPECT_EQ(RunningApp::overlays(),
              (std::vector<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 960, 540)}));
    pump(500);
    const QPoint from(2000, 100), to(2333, 420);
    ASSERT_TRUE(pointer.drag(from, to));
    const std::optional<QImage> saved = app.nextSave(0);
    ASSERT_TRUE(saved) << "the drag saved nothing";
    EXPECT_EQ(saved->size(), QSize(2 * (to.x() - from.x()), 2 * (to.y() - from.y())));
    EXPECT_TRUE(showsPattern(*saved, from, *patterns.rightRect, Patterns::rightSeed, 2));
}

// A capture opened in the editor and saved there with Ctrl+S is the screen, pixel for pixel.
TEST(WaylandEndToEnd, aCaptureGoesThroughTheEditorToASavedFilePixelForPixel) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect) << "the pattern windows did not show";
    RunningApp app(AfterCapture::editor);
    ASSERT_TRUE(app.click("Capture Fullscreen"));
    const auto editorShown = [] {
        for (const ShownWindow& w : shownWindows())
            if (w.title.startsWith("Screenshot 2")) return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(editorShown, 15000)) << "no editor opened";
    pump(1000);
    ASSERT_TRUE(keys({"ctrl"}, "s"));
    const std::optional<QImage> saved = app.nextSave(0);
    ASSERT_TRUE(saved) << "Ctrl+S saved nothing";
    ASSERT_EQ(saved->size(), QSize(1920, 1080));
    // The editor's own window lies over the pattern now; what was saved is what the screen showed before.
    EXPECT_TRUE(showsPattern(
        saved->copy(QRect(patterns.leftRect->topLeft(), QSize(1920, 1080 - patterns.leftRect->y()))),
        patterns.leftRect->topLeft(), *patterns.leftRect, Patterns::leftSeed));
}

TEST(WaylandEndToEnd, fullscreenIsThePrimaryOutputPixelForPixel) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect) << "the pattern windows did not show";
    RunningApp app(AfterCapture::saveOnly);
    ASSERT_TRUE(app.click("Capture Fullscreen"));
    const std::optional<QImage> saved = app.nextSave(0);
    ASSERT_TRUE(saved) << "nothing was saved";
    ASSERT_EQ(saved->size(), QSize(1920, 1080));
    const QRect window = *patterns.leftRect;
    EXPECT_TRUE(showsPattern(saved->copy(QRect(window.topLeft(), QSize(1920, 1080 - window.y()))),
                             window.topLeft(), window, Patterns::leftSeed));
}

// What a user binds in the desktop's keyboard settings: a second start hands the action to the running copy.
TEST(WaylandEndToEnd, aCommandLineActionCapturesInTheRunningCopy) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect) << "the pattern windows did not show";
    RunningApp app(AfterCapture::saveOnly);
    ASSERT_TRUE(app.item) << "no status item";
    QProcess action;
    action.setProcessChannelMode(QProcess::ForwardedChannels);
    startAsUser(action, KESTRAPIX_EXECUTABLE, {"--capture", "fullscreen"}, app.home.environment());
    ASSERT_TRUE(pumpUntilFinished(action, 20000));
    EXPECT_EQ(action.exitCode(), 0);
    const std::optional<QImage> saved = app.nextSave(0);
    ASSERT_TRUE(saved) << "the action saved nothing";
    ASSERT_EQ(saved->size(), QSize(1920, 1080));
    const QRect window = *patterns.leftRect;
    EXPECT_TRUE(showsPattern(saved->copy(QRect(window.topLeft(), QSize(1920, 1080 - window.y()))),
                             window.topLeft(), window, Patterns::leftSeed));
}

// How a command is run: its entry in the tray menu, or its command-line action handed to the running copy.
struct Trigger {
    const char* label;
    const char* action;
    bool fromTray;

    ::testing::AssertionResult run(RunningApp& app) const {
        if (fromTray)
            return app.click(label) ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure() << "no " << label << " in the menu";
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        startAsUser(process, KESTRAPIX_EXECUTABLE, {"--capture", action}, app.home.environment());
        if (!pumpUntilFinished(process, 20000))
            return ::testing::AssertionFailure() << "--capture " << action << " did not end:\n"
                                                 << threadsOf(process.processId());
        if (process.exitCode() != 0)
            return ::testing::AssertionFailure()
                   << "--capture " << action << " ended with " << process.exitCode();
        return ::testing::AssertionSuccess();
    }
    const char* name() const { return fromTray ? label : action; }
};

// Repeat Last Area reads the area of the capture before it again, without a selection, from the tray and
// as a command-line action alike.
TEST(WaylandEndToEnd, theLastAreaIsCapturedAgainPixelForPixel) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect && patterns.rightRect) << "the pattern windows did not show";
    Pointer pointer(QSize(3840, 1080));
    ASSERT_TRUE(pointer.isReady()) << "no virtual pointer";
    RunningApp app(AfterCapture::saveOnly);
    ASSERT_TRUE(app.opensOverlays());
    pump(500);
    const QPoint from(2300, 300), to(2941, 777);
    ASSERT_TRUE(pointer.drag(from, to));
    const std::optional<QImage> first = app.nextSave(0);
    ASSERT_TRUE(first) << "the drag saved nothing";
    ASSERT_TRUE(pumpUntil([&] { return !app.showsOverlays(); }, 5000)) << "the overlays stayed";
    // Away from the area: the portal's picture shows the pointer, and the compositor draws it there only
    // once it has handled the move.
    ASSERT_TRUE(pointer.move(QPoint(100, 1000)));
    pump(500);
    for (const Trigger& t : {Trigger{"Repeat Last Area", "repeat", true}, Trigger{"", "repeat", false}}) {
        SCOPED_TRACE(t.name());
        const qsizetype before = app.home.savedFiles().size();
        ASSERT_TRUE(t.run(app));
        const std::optional<QImage> saved = app.nextSave(before);
        ASSERT_TRUE(saved) << "nothing was saved";
        EXPECT_FALSE(app.showsOverlays()) << "the repeat asked for a selection";
        ASSERT_EQ(saved->size(), first->size());
        EXPECT_TRUE(showsPattern(*saved, from, *patterns.rightRect, Patterns::rightSeed));
    }
}

// Delayed Capture counts its seconds down, then reads the display, its countdown no longer in the picture.
TEST(WaylandEndToEnd, aDelayedCaptureWaitsThenCapturesPixelForPixel) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect) << "the pattern windows did not show";
    constexpr int delaySeconds = 2;
    RunningApp app(AfterCapture::saveOnly, nullptr, [](SettingsStore& settings) {
        settings.setValue(Settings::delayedCaptureSeconds, std::int64_t(delaySeconds));
    });
    ASSERT_TRUE(app.item) << "no status item";
    for (const Trigger& t : {Trigger{"Delayed Capture", "delayed", true}, Trigger{"", "delayed", false}}) {
        SCOPED_TRACE(t.name());
        const qsizetype before = app.home.savedFiles().size();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(t.run(app));
        const std::optional<QImage> saved = app.nextSave(before);
        ASSERT_TRUE(saved) << "nothing was saved";
        EXPECT_GE(clock.elapsed(), delaySeconds * 1000);
        ASSERT_EQ(saved->size(), QSize(1920, 1080));
        const QRect window = *patterns.leftRect;
        EXPECT_TRUE(showsPattern(saved->copy(QRect(window.topLeft(), QSize(1920, 1080 - window.y()))),
                                 window.topLeft(), window, Patterns::leftSeed));
    }
}

// Text read off an area of the screen is on the clipboard for another program to paste, though the command
// came with no input event of Kestrapix's own.
TEST(WaylandEndToEnd, textReadOffTheScreenCanBePastedByAnotherProgram) {
    const QString line = "Invoice number 4711 is due";
    sway("focus output HEADLESS-1");
    Child textWindow;
    startAsUser(textWindow.process, KP_TEXT_WINDOW, {"text-window", line});
    std::optional<QRect> shown;
    ASSERT_TRUE(pumpUntil([&] { return (shown = windowTitled("text-window")).has_value(); }, 10000))
        << "the text window did not show";
    pump(500);
    Pointer pointer(QSize(3840, 1080));
    ASSERT_TRUE(pointer.isReady()) << "no virtual pointer";
    RunningApp app(AfterCapture::saveOnly, nullptr,
                   [](SettingsStore& settings) { settings.setValue(Settings::showRecognisedText, false); });
    ASSERT_TRUE(app.item) << "no status item";
    const auto pasted = [] {
        QProcess pasting;
        startAsUser(pasting, "wl-paste", {"--no-newline"});
        pasting.waitForFinished(5000);
        return QString::fromUtf8(pasting.readAllStandardOutput()).trimmed();
    };
    for (const Trigger& t : {Trigger{"Recognise Text", "text", true}, Trigger{"", "text", false}}) {
        SCOPED_TRACE(t.name());
        ASSERT_TRUE(runAsUser("wl-copy", {"--clear"}));
        ASSERT_TRUE(t.run(app));
        ASSERT_TRUE(pumpUntil([&] { return app.showsOverlays(); }, 10000)) << RunningApp::windowsShown();
        pump(500);
        ASSERT_TRUE(pointer.drag(shown->topLeft() + QPoint(80, 80), shown->topLeft() + QPoint(1000, 180)));
        QString text;
        EXPECT_TRUE(pumpUntil([&] { return (text = pasted()) == line; }, 20000))
            << "the clipboard holds '" << text.toStdString() << "'";
        EXPECT_TRUE(pumpUntil([&] { return !app.showsOverlays(); }, 5000)) << "the overlays stayed";
    }
}

// A capture from the tray, with no window of Kestrapix open and no input event of its own, reaches the
// clipboard, and another program pastes the very pixels.
TEST(WaylandEndToEnd, aCopiedCaptureCanBePastedByAnotherProgram) {
    Patterns patterns;
    ASSERT_TRUE(patterns.leftRect) << "the pattern windows did not show";
    RunningApp app(AfterCapture::copyOnly);
    ASSERT_TRUE(app.click("Capture Fullscreen"));
    const QString file = app.home.folder.filePath("pasted.png");
    const auto paste = [&] {
        QFile::remove(file);
        QProcess pasting;
        pasting.setStandardOutputFile(file);
        startAsUser(pasting, "wl-paste", {"--no-newline", "--type", "image/png"});
        pasting.waitForFinished(5000);
        return QImage(file);
    };
    QImage pasted;
    ASSERT_TRUE(pumpUntil([&] { return !(pasted = paste()).isNull(); }, 15000)) << "nothing pasteable came";
    ASSERT_EQ(pasted.size(), QSize(1920, 1080));
    const QRect window = *patterns.leftRect;
    EXPECT_TRUE(showsPattern(pasted.copy(QRect(window.topLeft(), QSize(1920, 1080 - window.y()))),
                             window.topLeft(), window, Patterns::leftSeed));
    EXPECT_TRUE(app.home.savedFiles().isEmpty());
    // The image stays on offer for later pastes, not only the first.
    pump(1000);
    EXPECT_EQ(paste(), pasted);
}

// A refusal is the user's: the capture ends with the alert that says where the desktop keeps the choice,
// saves nothing, and asks the portal without a dialog of its own.
TEST(WaylandEndToEnd, aRefusedScreenshotSavesNothingAndSaysSo) {
    FakeDesktopBus fake;
    ASSERT_FALSE(fake.address().isEmpty());
    Home home;
    home.configure(AfterCapture::saveOnly);
    QProcessEnvironment environment = home.environment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", fake.address());
    Child app;
    startAsUser(app.process, KESTRAPIX_EXECUTABLE, {}, environment);
    // The watcher is this process: the test's event loop answers it.
    ASSERT_TRUE(pumpUntil([&] { return !fake.items().isEmpty(); }, 20000)) << "no status item registered";
    qputenv("KP_TEST_BUS_ADDRESS", fake.address().toUtf8());
    const std::optional<StatusItem> item = statusItem(fake.items().front());
    ASSERT_TRUE(item);
    const std::vector<ShownWindow> before = shownWindows();
    ASSERT_TRUE(clickMenuEntry(*item, "Capture Fullscreen"));
    EXPECT_TRUE(pumpUntil([&] { return fake.screenshot().calls > 0; }, 10000)) << "the portal was not asked";
    EXPECT_FALSE(fake.screenshot().lastInteractive);
    const auto boxes = [](const std::vector<ShownWindow>& windows) {
        return std::count_if(windows.begin(), windows.end(),
                             [](const ShownWindow& w) { return w.title == "Kestrapix"; });
    };
    const auto alertShown = [&] { return boxes(shownWindows()) > boxes(before); };
    EXPECT_TRUE(pumpUntil(alertShown, 10000)) << "no alert said why";
    pump(500);
    EXPECT_TRUE(home.savedFiles().isEmpty());
    qunsetenv("KP_TEST_BUS_ADDRESS");
}

// The keys of hot keys and menus are named by the session's keyboard, never "?": from the keymap the
// compositor hands out where the seat has a keyboard, else from the layout it compiles by default.
TEST(WaylandKeyboard, keysAreNamedByTheSessionsLayout) {
    const std::optional<KeyboardLayout> layout = WaylandKeyboardLayout::current();
    ASSERT_TRUE(layout);
    EXPECT_EQ(HotKeyBinding(19, HotKeyBinding::ctrl | HotKeyBinding::shift).displayString(layout),
              "Ctrl+Shift+2");
    EXPECT_EQ(HotKeyBinding::keyName(31, layout), "O");
    EXPECT_EQ(layout->position(11), 19);
    // The keyboard's own keymap, while one is there.
    Child keyboard;
    startAsUser(keyboard.process, "wtype", {"-s", "3000", "-k", "Shift_L"});
    ASSERT_TRUE(pumpUntil([] { return WaylandKeyboardLayout::seatKeymap().has_value(); }, 3000))
        << "the seat's keyboard sent no keymap";
    EXPECT_TRUE(XkbLayouts::fromKeymapText(*WaylandKeyboardLayout::seatKeymap()).has_value());
}

// The application on the test's own bus, whose portal offers global shortcuts; the test process answers
// the portal, so it keeps its event loop running meanwhile.
struct AppOnFakeDesktop {
    FakeDesktopBus fake;
    Home home;
    Child app;
    std::optional<StatusItem> item;

    void start() {
        home.configure(AfterCapture::saveOnly);
        QProcessEnvironment environment = home.environment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", fake.address());
        startAsUser(app.process, KESTRAPIX_EXECUTABLE, {}, environment);
        if (!pumpUntil([&] { return !fake.items().isEmpty(); }, 20000)) return;
        qputenv("KP_TEST_BUS_ADDRESS", fake.address().toUtf8());
        item = statusItem(fake.items().front());
    }
    ~AppOnFakeDesktop() { qunsetenv("KP_TEST_BUS_ADDRESS"); }
};

// The desktop's shortcut fires the command: its capture asks the portal for a picture.
TEST(WaylandEndToEnd, aShortcutTheDesktopActivatesRunsItsCapture) {
    AppOnFakeDesktop desktop;
    desktop.start();
    ASSERT_TRUE(desktop.item) << "no status item registered";
    ASSERT_TRUE(pumpUntil([&] { return !desktop.fake.shortcuts().binds.empty(); }, 10000))
        << "the commands were not bound";
    // The id came first, so the desktop knows whose shortcuts these are.
    EXPECT_EQ(desktop.fake.registry().registered, QStringList{"dev.kestrapix.Kestrapix"});
    EXPECT_TRUE(desktop.fake.registry().beforeShortcuts);
    // The start asks the portal once, for the permission's state.
    pump(1000);
    const int before = desktop.fake.screenshot().calls;
    desktop.fake.shortcuts().activate("captureFullscreen");
    EXPECT_TRUE(pumpUntil([&] { return desktop.fake.screenshot().calls > before; }, 10000))
        << "the activated shortcut captured nothing";
}

// The diagnostics say how hot keys work where the portal offers global shortcuts.
TEST(WaylandEndToEnd, theDiagnosticsNameTheShortcutsPortal) {
    FakeDesktopBus fake;
    Home home;
    QProcessEnvironment environment = home.environment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", fake.address());
    QProcess diagnose;
    startAsUser(diagnose, KESTRAPIX_EXECUTABLE, {"--diagnose"}, environment);
    ASSERT_TRUE(pumpUntilFinished(diagnose, 60000));
    const QString report = QString::fromUtf8(diagnose.readAllStandardOutput());
    EXPECT_TRUE(report.contains("GlobalShortcuts: version 1")) << report.toStdString();
    EXPECT_TRUE(report.contains("Shortcuts: through the GlobalShortcuts portal")) << report.toStdString();
}

// The tray menu shows the keys the desktop assigned, not the ones it was offered.
TEST(WaylandEndToEnd, aKeyTheDesktopReassignsIsShownAsItAssignedIt) {
    AppOnFakeDesktop desktop;
    desktop.fake.shortcuts().reassigned["captureArea"] = "Ctrl+Alt+P";
    desktop.start();
    ASSERT_TRUE(desktop.item) << "no status item registered";
    const QRegularExpression areaEntry(
        "'label': <'Capture Area[^']*'>[^}]*'shortcut': <\\[\\['Control', 'Alt', 'P'\\]\\]>");
    QString layout;
    EXPECT_TRUE(pumpUntil(
        [&] {
            layout = menuLayout(*desktop.item);
            return layout.contains(areaEntry);
        },
        10000))
        << layout.toStdString();
}

// The long page, floating where the test puts it.
struct LongPage : PageWindow {
    static constexpr QRect geometry{200, 100, 480, 600};
    static constexpr int step = 160, everyMs = 1500;
    std::optional<QRect> shown;

    // `scrollsItself`: once told to, as a user would; otherwise by the wheel alone.
    explicit LongPage(bool scrollsItself) : PageWindow(geometry.size()) {
        sway(QStringLiteral("for_window [title=\"Long Page\"] floating enable, resize set %1 %2")
                 .arg(geometry.width())
                 .arg(geometry.height()));
        start(geometry.topLeft(), scrollsItself ? step : 0, everyMs);
        pumpUntil([&] { return (shown = windowTitled("Long Page")).has_value(); }, 10000);
        sway(QStringLiteral("[title=\"Long Page\"] move absolute position %1 %2")
                 .arg(geometry.x())
                 .arg(geometry.y()));
        pumpUntil([&] { return (shown = windowTitled("Long Page")) == geometry; }, 5000);
        pump(500);
    }
};

// Without the RemoteDesktop portal (sway offers none) the run is by hand at once: the page scrolls itself
// meanwhile, frames come from the Screenshot portal, and Done on the panel ends it. Saved from the editor,
// the page is whole, pixel for pixel.
TEST(WaylandEndToEnd, aPageScrolledByHandIsStitchedWholeAndDoneEndsTheRun) {
    LongPage page(true);
    ASSERT_EQ(page.shown, LongPage::geometry) << "the page did not float where it was put";
    Pointer pointer;
    ASSERT_TRUE(pointer.isReady()) << "no virtual pointer";
    RunningApp app(AfterCapture::editor);
    ASSERT_TRUE(app.click("Capture Scrolling Page"));
    ASSERT_TRUE(pumpUntil([&] { return app.showsOverlays(); }, 10000))
        << "no overlay: a question came first?";
    pump(500);
    const QRect area = LongPage::geometry;
    ASSERT_TRUE(pointer.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1)));
    const QString title = "Scroll the page yourself";
    ASSERT_TRUE(pumpUntil([&] { return windowTitled(title).has_value(); }, 10000))
        << "no panel of a run by hand";
    // Out of the pictures, and clear of the page.
    ASSERT_TRUE(pointer.move(QPoint(3000, 900)));
    pump(1500);
    ASSERT_TRUE(page.position() == 0);
    ASSERT_TRUE(pumpUntil([&] { return page.position() == page.lastScroll(); }, 60000)) << "the page stopped";
    pump(2 * LongPage::everyMs);
    const std::optional<QRect> panel = windowTitled(title);
    ASSERT_TRUE(panel) << "the run ended before Done";
    // Done is centred at the panel's foot: 28 points tall, 12 above the bottom.
    ASSERT_TRUE(pointer.click(QPoint(panel->center().x(), panel->bottom() - 12 - 14)));
    ASSERT_TRUE(pumpUntil([&] { return !windowTitled(title); }, 3000)) << "Done did not end the run";
    const std::optional<QImage> saved = app.saveFromEditor();
    ASSERT_TRUE(saved) << "no editor opened, or Ctrl+S saved nothing";
    const QImage expected = page.whole();
    ASSERT_EQ(saved->size(), expected.size());
    EXPECT_EQ(firstWrongRow(*saved, expected), -1);
}

// Where the portal offers RemoteDesktop, the run is automatic: the portal's pointer is put over the area
// and its wheel scrolls the page to the end, and the page comes out exact.
TEST(WaylandEndToEnd, anAutomaticRunScrollsThroughTheRemoteDesktopPortalAndThePageIsExact) {
    LongPage page(false);
    ASSERT_EQ(page.shown, LongPage::geometry) << "the page did not float where it was put";
    Pointer pointer;
    ASSERT_TRUE(pointer.isReady()) << "no virtual pointer";
    FakeDesktopBus fake({.sessionScreenshots = true, .remoteDesktop = true});
    fake.remoteDesktop().pointer = [&pointer](const QString& command) { pointer.post(command); };
    RunningApp app(AfterCapture::editor, &fake);
    ASSERT_TRUE(app.click("Capture Scrolling Page"));
    ASSERT_TRUE(pumpUntil([&] { return app.showsOverlays(); }, 15000)) << "no overlay; shown: " << [] {
        std::string titles;
        for (const ShownWindow& w : shownWindows())
            titles += w.title.toStdString() + "; ";
        return titles;
    }();
    pump(500);
    const QRect area = LongPage::geometry;
    ASSERT_TRUE(pointer.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1)));
    const std::optional<QImage> saved = app.saveFromEditor(120000);
    ASSERT_TRUE(saved) << "no editor opened, or Ctrl+S saved nothing; the page is at "
                       << page.position().value_or(-1) << " after " << fake.remoteDesktop().wheelClicks
                       << " clicks";
    EXPECT_GT(fake.remoteDesktop().wheelClicks, 0);
    EXPECT_EQ(page.position(), page.lastScroll());
    const QImage expected = page.whole();
    ASSERT_EQ(saved->size(), expected.size());
    EXPECT_EQ(firstWrongRow(*saved, expected), -1);
    // The desktop's answer is kept for the next run, for the user's eyes only.
    EXPECT_EQ(fake.remoteDesktop().restoring, QStringList{""});
    EXPECT_EQ(app.home.keptGrant(), "grant-1");
    EXPECT_EQ(QFile::permissions(app.home.grantFile()) & 0x0077, 0);
}

// The second run passes the grant the first was given and asks nothing; once the grant is revoked, the
// restore is refused, the run ends with the alert that says it was denied, and the spent grant is gone.
TEST(WaylandEndToEnd, theDesktopsAnswerIsRememberedAndARevokedGrantIsToldAsDenied) {
    FakeDesktopBus fake({.sessionScreenshots = true, .remoteDesktop = true});
    RunningApp app(AfterCapture::editor, &fake);
    ASSERT_TRUE(app.item) << "no status item";
    // What went wrong, or nothing.
    const auto selectNothing = [&]() -> std::string {
        if (!app.click("Capture Scrolling Page")) return "the menu entry was not clicked";
        if (!pumpUntil([&] { return app.showsOverlays(); }, 15000))
            return "no overlay showed: " + RunningApp::windowsShown();
        pump(500);
        if (!keys({}, "Escape")) return "Escape was not sent";
        if (!pumpUntil([&] { return !app.showsOverlays(); }, 10000))
            return "Escape left the overlay: " + RunningApp::windowsShown();
        return {};
    };
    ASSERT_EQ(selectNothing(), "") << "in the first run";
    EXPECT_EQ(app.home.keptGrant(), "grant-1");
    ASSERT_EQ(selectNothing(), "") << "in the second run";
    EXPECT_EQ(fake.remoteDesktop().restoring, (QStringList{"", "grant-1"}));
    EXPECT_EQ(app.home.keptGrant(), "grant-2");

    fake.remoteDesktop().revoked = true;
    const auto alerts = [] {
        const std::vector<ShownWindow> windows = shownWindows();
        return std::count_if(windows.begin(), windows.end(),
                             [](const ShownWindow& w) { return w.title == "Kestrapix"; });
    };
    const auto before = alerts();
    ASSERT_TRUE(app.click("Capture Scrolling Page"));
    EXPECT_TRUE(pumpUntil([&] { return alerts() > before; }, 10000)) << "no alert said it was denied";
    EXPECT_FALSE(app.showsOverlays());
    EXPECT_EQ(fake.remoteDesktop().restoring.back(), "grant-2");
    EXPECT_EQ(app.home.keptGrant(), "");
}

} // namespace
} // namespace kp::test
