// The real kestrapix in the Wayland session of scripts/wharness: sway with two 1920x1080 outputs side by
// side, the portal's screenshots, the status item's menu on the bus.
#include "FakePortal.h"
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

    explicit RunningApp(AfterCapture after) {
        home.configure(after);
        child.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startAsUser(child.process, KESTRAPIX_EXECUTABLE, {}, home.environment());
        pumpUntil([&] { return (item = statusItem()).has_value(); }, 20000);
    }
    bool click(const QString& label) { return item && clickMenuEntry(*item, label); }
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
        if (!click("Capture Area")) return ::testing::AssertionFailure() << "no Capture Area in the menu";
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
    ASSERT_TRUE(pointer.ready()) << "no virtual pointer";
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
    ASSERT_TRUE(pointer.ready()) << "no virtual pointer";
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
        ASSERT_TRUE(pointer.moveTo(c.at - QPoint(5, 5)) && pointer.moveTo(c.at));
        pump(300);
        ASSERT_TRUE(keys({}, "Escape"));
        ASSERT_TRUE(pumpUntil([&] { return !app.showsOverlays(); }, 10000)) << "Escape left the overlays";
        // The portal's picture shows the pointer: it waits over the other output, where no window of ours
        // sees it.
        ASSERT_TRUE(pointer.moveTo(QPoint(c.at.x() < 1920 ? 2500 : 700, 500)));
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
    ASSERT_TRUE(pointer.ready()) << "no virtual pointer";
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
    ASSERT_TRUE(pumpUntil([&] { return action.waitForFinished(10); }, 20000));
    EXPECT_EQ(action.exitCode(), 0);
    const std::optional<QImage> saved = app.nextSave(0);
    ASSERT_TRUE(saved) << "the action saved nothing";
    ASSERT_EQ(saved->size(), QSize(1920, 1080));
    const QRect window = *patterns.leftRect;
    EXPECT_TRUE(showsPattern(saved->copy(QRect(window.topLeft(), QSize(1920, 1080 - window.y()))),
                             window.topLeft(), window, Patterns::leftSeed));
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
    ASSERT_TRUE(pumpUntil([&] { return diagnose.waitForFinished(10); }, 60000));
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

} // namespace
} // namespace kp::test
