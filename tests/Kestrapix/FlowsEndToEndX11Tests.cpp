// The running kestrapix executable on the test X server: a scrolling capture started by its hot key, with
// the area dragged by the pointer, stitched into the editor or into a file; and text read off the screen
// onto the clipboard.
#include "../KPCapture/ScrollPageWindow.h"
#include "EndToEndTesting.h"

#include "KPX11/X11Atoms.h"
#include "KPX11/X11Session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>

#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

namespace kp {
namespace {

using test::geometryOf;
using test::pump;
using test::pumpUntil;
using test::xdotool;

// A line of black text on white in a frameless window of the test's own at `geometry`, on screen.
bool showText(QLabel& label, const QString& text, QRect geometry) {
    static const int fontId =
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    label.setText(text);
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0, "DejaVu Sans"));
    font.setPixelSize(32);
    label.setFont(font);
    label.setStyleSheet("background: white; color: black; padding: 20px;");
    label.setWindowFlag(Qt::FramelessWindowHint);
    label.setGeometry(geometry);
    label.show();
    if (!pumpUntil([&] { return label.isVisible(); }, 5000)) return false;
    pump(500);
    return true;
}

// The application with its captures opened in the editor.
struct Application : test::RunningApp {
    explicit Application(const std::function<void(SettingsStore&)>& configure = {},
                         const QString& imagePath = permanent,
                         const std::function<void(QProcess&)>& prepare = {})
        : RunningApp(AfterCapture::editor, configure, imagePath, prepare) {}
    const QString& shots = home.shots;
};

// Start-up grabs the keys some time after the process starts, and an early press is lost: press the key
// until the selection overlays show (or 20 s pass), then drag `area` with the pointer.
bool pressAndDrag(const Application& app, const QString& key, QRect area) {
    QElapsedTimer clock;
    clock.start();
    bool overlays = false;
    while (!overlays && clock.elapsed() < 20000) {
        if (!xdotool({"key", key})) return false;
        overlays = pumpUntil([&] { return app.showsAnOverlay(); }, 1000);
    }
    if (!overlays) return false;
    pump(300);
    return test::dragOver(area);
}

// Ctrl+S in the editor saves into the screenshots folder.
bool saveFromTheEditor(const Application& app, const QString& editor) {
    if (!xdotool({"windowactivate", "--sync", editor}) || !xdotool({"key", "--clearmodifiers", "ctrl+s"}))
        return false;
    return pumpUntil([&] { return !app.screenshots().isEmpty(); }, 10000);
}

QImage readWhole(const QString& path) {
    QImageReader reader(path);
    reader.setAllocationLimit(0);
    return reader.read();
}

// Asks the window manager to close `window`, as its close button or Alt+F4 would (the test's window
// manager binds neither).
bool closeThroughTheWindowManager(const QString& window) {
    const auto session = X11Session::fromApplication();
    bool numeric = false;
    const xcb_window_t id = window.toUInt(&numeric);
    if (!session || !numeric) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = session->atoms().atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // from a pager, a user's direct request
    xcb_send_event(session->connection(), 0, session->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    return xcb_flush(session->connection()) > 0;
}

} // namespace

TEST(FlowsEndToEnd, theScrollingHotKeyStitchesTheDraggedWindowIntoTheEditor) {
    test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 600), 3000);
    ASSERT_TRUE(page.isShown());
    const ScreenRect client = page.clientArea();
    ASSERT_EQ(client.size.height.value, 600);
    const QRect area(int(client.origin.x.value), int(client.origin.y.value), 480, 600);

    // Run from a temporary folder: its start-up notice is up (on the other display) and the flow works
    // around it.
    Application app({}, Application::temporary);
    ASSERT_TRUE(app.process.waitForStarted());
    ASSERT_TRUE(pumpUntil([&] { return !app.windows().isEmpty(); }, 20000)) << "no start-up notice";
    ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+super+2", area)) << "the selection never showed";
    ASSERT_TRUE(pumpUntil([&] { return !app.windows("^Screenshot 2").isEmpty(); }, 60000))
        << "no editor opened";
    EXPECT_TRUE(app.screenshots().isEmpty()); // the editor, not a file
    pump(500);
    ASSERT_TRUE(saveFromTheEditor(app, app.windows("^Screenshot 2").front())) << "the editor did not save";
    pump(300);
    const QImage saved(QDir(app.shots).filePath(app.screenshots().front()));
    ASSERT_EQ(saved.height(), 3000);
    EXPECT_EQ(test::firstDifferentRow(saved.convertToFormat(page.page().format()), page.page(), 2), -1);
}

// Pages scrolled as a browser's are, whose joins see little change: a first flat gray stretch two screens
// tall with one faint row in it, and a navigation column that stays put at the left beside the content. The
// saved file is the page as it is: every row of the stretch once, and the column once at the top, with its
// ground and border below.
TEST(FlowsEndToEnd, aFlatStretchAndAFixedSideColumnComeOutAsThePage) {
    constexpr int viewport = 900, step = 600, width = 520;
    test::PageOptions flat;
    flat.layout = test::PageLayout::blocks;
    flat.firstBlockRows = 250;
    flat.blankRows = 2 * viewport;
    flat.faintRow = 850;
    flat.contentHeight = viewport + 3 * step + 27; // the last box still in view at the end
    test::PageOptions navigation;
    navigation.leftColumn = 200;
    navigation.contentHeight = viewport + 3 * step + 27;
    struct Case {
        const char* name;
        test::PageOptions page;
        const char* scale; // the program's QT_SCALE_FACTOR: the page is the same in screen pixels
    };
    const Case cases[] = {{"a flat stretch", flat, "1"},
                          {"a navigation column", navigation, "1"},
                          {"a navigation column, the program at scale 2", navigation, "2"}};
    for (const auto& [name, options, scale] : cases) {
        SCOPED_TRACE(name);
        test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 40, width, viewport),
                                    options, {120, 200});
        ASSERT_TRUE(page.isShown());
        const ScreenRect client = page.clientArea();
        ASSERT_EQ(client.size.height.value, viewport);
        const QRect area(int(client.origin.x.value), int(client.origin.y.value), width, viewport);

        Application app({}, Application::permanent, [scale](QProcess& process) {
            QProcessEnvironment environment = process.processEnvironment();
            environment.insert("QT_SCALE_FACTOR", scale);
            process.setProcessEnvironment(environment);
        });
        ASSERT_TRUE(app.process.waitForStarted());
        ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+super+2", area)) << "the selection never showed";
        ASSERT_TRUE(pumpUntil([&] { return !app.windows("^Screenshot 2").isEmpty(); }, 90000))
            << "no editor opened";
        pump(500);
        ASSERT_TRUE(saveFromTheEditor(app, app.windows("^Screenshot 2").front()))
            << "the editor did not save";
        pump(300);
        const QImage saved(QDir(app.shots).filePath(app.screenshots().front()));
        const QImage& expected = page.wholePage();
        ASSERT_EQ(saved.height(), expected.height());
        EXPECT_EQ(test::firstDifferentRow(saved.convertToFormat(expected.format()), expected, 2), -1);
    }
}

// Closing the status panel ends an automatic run as its Cancel button does, whether the window manager
// asks it to close or another client destroys its window: the editor opens at once with what was stitched
// by then, not with the whole page.
TEST(FlowsEndToEnd, closingTheStatusPanelEndsTheRunAsCancelDoes) {
    constexpr int rows = 40'000;
    struct Case {
        int closedAfterMs; // 300: while the run still looks for the way the window scrolls
        bool destroyed;
    };
    for (const Case c : {Case{300, false}, Case{4000, false}, Case{4000, true}}) {
        SCOPED_TRACE(c.destroyed ? "destroyed" : "closed");
        SCOPED_TRACE(c.closedAfterMs);
        const int closedAfterMs = c.closedAfterMs;
        test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 600), rows);
        ASSERT_TRUE(page.isShown());
        const ScreenRect client = page.clientArea();
        const QRect area(int(client.origin.x.value), int(client.origin.y.value), 480, 600);

        Application app;
        ASSERT_TRUE(app.process.waitForStarted());
        ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+super+2", area)) << "the selection never showed";
        ASSERT_TRUE(pumpUntil([&] { return !app.windows("^Scrolling capture$").isEmpty(); }, 20000))
            << "no status panel";
        pump(closedAfterMs);
        const QStringList panel = app.windows("^Scrolling capture$");
        ASSERT_FALSE(panel.isEmpty()) << "the run ended by itself";
        if (c.destroyed) {
            ASSERT_TRUE(xdotool({"windowclose", panel.front()}));
        } else {
            ASSERT_TRUE(closeThroughTheWindowManager(panel.front()));
        }
        ASSERT_TRUE(pumpUntil([&] { return !app.windows("^Screenshot 2").isEmpty(); }, 20000))
            << "no editor opened soon after the panel was closed";
        EXPECT_TRUE(app.windows("^Scrolling capture$").isEmpty());
        pump(500);
        ASSERT_TRUE(saveFromTheEditor(app, app.windows("^Screenshot 2").front()))
            << "the editor did not save";
        pump(300);
        const QImage saved = readWhole(QDir(app.shots).filePath(app.screenshots().front()));
        EXPECT_GE(saved.height(), 600);
        EXPECT_LT(saved.height(), rows / 2);
        const QImage expected = page.page().copy(0, 0, 480, saved.height());
        EXPECT_EQ(test::firstDifferentRow(saved.convertToFormat(expected.format()), expected, 2), -1);
    }
}

// The area covers the left display from near its top to near its bottom, and nearly its whole width:
// the status panel finds no place beside it there and goes to the other display, out of every frame.
TEST(FlowsEndToEnd, theStatusPanelStaysOutOfAnAreaOverTheDisplaysLowerPart) {
    test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(110, 60, 1700, 900), 2400);
    ASSERT_TRUE(page.isShown());
    const ScreenRect client = page.clientArea();
    const QRect area(int(client.origin.x.value), int(client.origin.y.value), int(client.size.width.value),
                     int(client.size.height.value));
    ASSERT_LT(area.top(), 100);
    ASSERT_GT(area.bottom(), 950);

    Application app;
    ASSERT_TRUE(app.process.waitForStarted());
    ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+super+2", area)) << "the selection never showed";
    ASSERT_TRUE(pumpUntil([&] { return !app.windows("^Screenshot 2").isEmpty(); }, 120000))
        << "no editor opened";
    pump(500);
    ASSERT_TRUE(saveFromTheEditor(app, app.windows("^Screenshot 2").front())) << "the editor did not save";
    pump(300);
    const QImage saved(QDir(app.shots).filePath(app.screenshots().front()));
    const QImage expected = page.page().copy(0, 0, area.width(), saved.height());
    ASSERT_EQ(saved.height(), page.page().height());
    EXPECT_EQ(test::firstDifferentRow(saved.convertToFormat(expected.format()), expected, 2), -1);
}

TEST(FlowsEndToEnd, aPageTallerThanAnImageGoesToAFileInTheScreenshotsFolder) {
    constexpr int rows = 70'000;
    const QRect geometry(200, 40, 120, 1000);
    test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), geometry, rows);
    ASSERT_TRUE(page.isShown());
    const ScreenRect client = page.clientArea();
    const QRect area(int(client.origin.x.value), int(client.origin.y.value), 120, 1000);

    Application app([](SettingsStore& settings) {
        settings.setValue(Settings::filenameTemplate, QStringLiteral("long-page"));
        // Taller than the default maximum height of a capture.
        settings.setValue(Settings::scrollingMaxHeight, std::int64_t(200'000));
    });
    ASSERT_TRUE(app.process.waitForStarted());
    ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+super+2", area)) << "the selection never showed";
    ASSERT_TRUE(pumpUntil([&] { return !app.screenshots().isEmpty(); }, 240000)) << "no file appeared";
    EXPECT_EQ(app.screenshots(), QStringList{"long-page.png"});
    EXPECT_TRUE(app.windows("^Screenshot 2").isEmpty());
    const QImage saved = readWhole(QDir(app.shots).filePath("long-page.png"));
    ASSERT_EQ(saved.height(), rows);
    EXPECT_EQ(test::firstDifferentRow(saved.convertToFormat(page.page().format()), page.page(), 2), -1);
}

// A window that does not move under the wheel ends the automatic run with the offer to scroll by hand.
// Return, as likely meant for the window being captured, only dismisses the alert; no run by hand starts.
TEST(FlowsEndToEnd, returnOnTheAlertOfAWindowThatDidNotScrollOnlyDismissesIt) {
    QLabel label;
    ASSERT_TRUE(showText(label, QStringLiteral("A page that stays put"), QRect(300, 300, 640, 400)));

    Application app;
    ASSERT_TRUE(app.process.waitForStarted());
    ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+super+2", QRect(310, 310, 620, 380)))
        << "the selection never showed";
    ASSERT_TRUE(pumpUntil([&] { return !app.windows("^Kestrapix$").isEmpty(); }, 60000)) << "no alert";
    const QString alert = app.windows("^Kestrapix$").front();
    pump(500);
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", alert}));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Return"}));
    EXPECT_TRUE(pumpUntil([&] { return app.windows("^Kestrapix$").isEmpty(); }, 5000)) << "the alert stayed";
    pump(2000);
    EXPECT_TRUE(app.windows("^Scroll the page yourself$").isEmpty()) << "Return started a run by hand";
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

// Read with one OpenMP thread per engine unless the user chose a limit: the runtime names every team of
// more than one thread it forms (a team of one is not reported).
TEST(FlowsEndToEnd, recognizedTextFromTheScreenIsOnTheClipboard) {
    QLabel label;
    ASSERT_TRUE(showText(label, QStringLiteral("Invoice number 4711 is due"), QRect(300, 300, 640, 100)));

    struct Case {
        const char* threadLimit; // nullptr: none set
        int largestTeam;
    };
    for (const Case& c : {Case{nullptr, 1}, Case{"3", 3}}) {
        SCOPED_TRACE(c.threadLimit ? c.threadLimit : "no limit set");
        Application app(
            [](SettingsStore& settings) { settings.setValue(Settings::showRecognisedText, false); },
            Application::permanent,
            [&](QProcess& process) {
                QProcessEnvironment environment = process.processEnvironment();
                environment.remove("OMP_THREAD_LIMIT");
                if (c.threadLimit) environment.insert("OMP_THREAD_LIMIT", c.threadLimit);
                environment.insert("OMP_DISPLAY_AFFINITY", "true");
                environment.insert("OMP_AFFINITY_FORMAT", "kestrapix-test-team %N");
                process.setProcessEnvironment(environment);
                process.setProcessChannelMode(QProcess::SeparateChannels);
            });
        ASSERT_TRUE(app.process.waitForStarted());
        ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+o", QRect(305, 305, 630, 90)))
            << "the selection never showed";
        QString clipboard;
        pumpUntil(
            [&] {
                QProcess xclip;
                xclip.start("xclip", {"-o", "-selection", "clipboard"});
                xclip.waitForFinished(2000);
                clipboard = QString::fromUtf8(xclip.readAllStandardOutput());
                return !clipboard.isEmpty();
            },
            30000);
        EXPECT_EQ(clipboard.trimmed().toStdString(), "Invoice number 4711 is due");

        const QString said = QString::fromLocal8Bit(app.process.readAllStandardError());
        int largest = 1;
        const QRegularExpression team(QStringLiteral("kestrapix-test-team (\\d+)"));
        for (auto it = team.globalMatch(said); it.hasNext();)
            largest = std::max(largest, it.next().captured(1).toInt());
        EXPECT_EQ(largest, c.largestTeam) << said.toStdString();
    }
}

// The recognised-text window opens on the display the text was read from, not on the primary one.
TEST(FlowsEndToEnd, theRecognizedTextWindowOpensOnTheDisplayItWasReadFrom) {
    const QRect right(1920 + 300, 300, 640, 100);
    QLabel label;
    ASSERT_TRUE(showText(label, QStringLiteral("Shipping address changed"), right));

    Application app;
    ASSERT_TRUE(app.process.waitForStarted());
    ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+o", right.adjusted(5, 5, -5, -5)))
        << "the selection never showed";
    ASSERT_TRUE(pumpUntil([&] { return !app.windows("^Recognised Text$").isEmpty(); }, 30000))
        << "no recognised-text window";
    const QRect window = geometryOf(app.windows("^Recognised Text$").front());
    EXPECT_TRUE(QRect(1920, 0, 1920, 1080).contains(window.center()))
        << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
}

// Random pixels, which no PNG makes much smaller: a screenshot that shows them is far over the limit below.
class Noise final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (pixels_.size() != size()) {
            pixels_ = QImage(size(), QImage::Format_RGB32);
            std::mt19937 random(7);
            for (int y = 0; y < pixels_.height(); ++y) {
                auto* row = reinterpret_cast<quint32*>(pixels_.scanLine(y));
                for (int x = 0; x < pixels_.width(); ++x)
                    row[x] = random() | 0xFF000000u;
            }
        }
        QPainter(this).drawImage(0, 0, pixels_);
    }

private:
    QImage pixels_;
};

// Under a file-size limit (ulimit -f) and with SIGXFSZ at its default, which ends a process that writes
// past the limit: a save that meets the limit and a scrolling capture whose first frame is beyond it both
// fail with their messages, and the application goes on.
TEST(FlowsEndToEnd, aFileSizeLimitFailsTheSaveAndTheScrollingCaptureAndTheApplicationGoesOn) {
    test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 600), 3000);
    ASSERT_TRUE(page.isShown());
    const ScreenRect client = page.clientArea();
    const QRect area(int(client.origin.x.value), int(client.origin.y.value), 480, 600);
    Noise noise;
    noise.setWindowFlag(Qt::FramelessWindowHint);
    noise.setGeometry(800, 100, 800, 800);
    noise.show();
    pump(500);

    constexpr rlim_t limit = 256 * 1024; // below a frame of the area (1.1 MB) and the noise's PNG
    Application app(
        [](SettingsStore& settings) { settings.setValue(Settings::afterCapture, AfterCapture::saveOnly); },
        Application::permanent,
        [](QProcess& process) {
            process.setProcessChannelMode(QProcess::SeparateChannels);
            process.setChildProcessModifier([] {
                rlimit lowered{};
                ::getrlimit(RLIMIT_FSIZE, &lowered);
                lowered.rlim_cur = limit;
                ::setrlimit(RLIMIT_FSIZE, &lowered);
                ::signal(SIGXFSZ, SIG_DFL);
            });
        });
    ASSERT_TRUE(app.process.waitForStarted());
    QString said;
    const auto hears = [&](const QString& text) {
        said += QString::fromLocal8Bit(app.process.readAllStandardError());
        return said.contains(text);
    };

    // The whole display under the pointer, saved: the start-up grabs the key a while after the start.
    ASSERT_TRUE(xdotool({"mousemove", "900", "700"}));
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    while (!failed && clock.elapsed() < 30000 && app.process.state() == QProcess::Running) {
        ASSERT_TRUE(xdotool({"key", "ctrl+shift+1"}));
        failed = pumpUntil([&] { return hears("Save failed"); }, 1000);
    }
    ASSERT_TRUE(failed) << "exit status " << app.process.exitCode() << "\n" << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << said.toStdString();
    EXPECT_TRUE(app.screenshots().isEmpty());
    EXPECT_EQ(app.process.state(), QProcess::Running);

    ASSERT_TRUE(pressAndDrag(app, "ctrl+shift+super+2", area)) << "the selection never showed";
    const QString scratch =
        QStringLiteral("Could not reserve scratch space: ") + QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_TRUE(pumpUntil([&] { return hears(scratch) || app.process.state() != QProcess::Running; }, 60000))
        << said.toStdString();
    EXPECT_TRUE(said.contains(scratch)) << said.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !app.windows("^Kestrapix$").isEmpty(); }, 10000)) << "no alert";
    pump(500);
    EXPECT_EQ(app.process.state(), QProcess::Running) << "exit status " << app.process.exitCode();
}

} // namespace kp
