// The real kestrapix executable at the edges of a desktop: without a tray it says how to reach it, a
// second start shows its menu at the pointer, and the settings window opened from that menu fits its
// screen, also at twice the scale.

#include "../EventPump.h"
#include "../FakeNotificationService.h"
#include "EndToEndTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>

namespace kp {
namespace {

using namespace test;

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The screen's pixels in `area`, in the test's own (unscaled) coordinates.
QImage screenAt(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A copy run from a temporary folder (a checkout under /tmp, say) opens with a notice that takes the
// keyboard; it is answered before the keys meant for the menu are typed.
void answerStartupNotices(const Home& home) {
    const QString socket = home.folder.filePath("runtime/dev.kestrapix.Kestrapix.socket");
    pumpUntil([&] { return QFile::exists(socket); }, 20000);
    pump(1500);
    for (const QString& window : test::xdotoolOutput({"search", "--onlyvisible", "--name", "^Kestrapix$"})
                                     .split(u'\n', Qt::SkipEmptyParts)) {
        test::xdotool({"windowactivate", "--sync", window});
        test::xdotool({"key", "Return"});
    }
    pump(500);
}

// Starts the application again, each second anew, until the screen below and right of the pointer
// changes: the first copy answers only once it has started, and an earlier request is not queued.
bool startAgainUntilTheMenuShows(const Home& home, QPoint pointer) {
    // A copy started before the first one listens would be a first copy itself, and stay.
    const QString socket = home.folder.filePath("runtime/dev.kestrapix.Kestrapix.socket");
    if (!pumpUntil([&] { return QFile::exists(socket); }, 20000)) return false;
    const QRect below(pointer, QSize(200, 150));
    const QImage before = screenAt(below);
    for (int attempt = 0; attempt < 20; ++attempt) {
        Child again;
        QProcess& second = again.process;
        second.setProcessEnvironment(home.environment);
        second.start(KESTRAPIX_EXECUTABLE, {});
        // A sanitizer build loads twice (it restarts itself for its OpenMP limit) on a busy machine.
        if (!second.waitForFinished(15000) || second.exitCode() != 0) return false;
        if (pumpUntil([&] { return screenAt(below) != before; }, 1000)) return true;
    }
    return false;
}

TEST(SettingsEndToEnd, withoutATrayItSaysOnceHowToReachIt) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    Child app;
    app.process.setProcessEnvironment(home.environment);
    app.process.start(KESTRAPIX_EXECUTABLE, {});
    ASSERT_TRUE(app.process.waitForStarted());
    QString said;
    const QString heard =
        QStringLiteral("Kestrapix: Kestrapix is running. There is no tray to show its icon in.");
    ASSERT_TRUE(pumpUntil(
        [&] {
            said += QString::fromLocal8Bit(app.process.readAllStandardError());
            return said.contains(heard);
        },
        20000))
        << said.toStdString();
    pump(2000);
    said += QString::fromLocal8Bit(app.process.readAllStandardError());
    EXPECT_EQ(said.count(heard), 1) << said.toStdString();
    // It names the keys it holds and the other way in.
    EXPECT_TRUE(said.contains(QStringLiteral("Capture area: Ctrl+Shift+2"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("start Kestrapix again to show its menu at the pointer")))
        << said.toStdString();
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

// The notice without a tray is one, however often Kestrapix starts, even after a run that ended without
// taking it down; it expires, goes at Quit, and goes once a tray shows the icon.
TEST(SettingsEndToEnd, theNoticeWithoutATrayIsOneAndGoesWithQuitAndWithATray) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationService service(bus.connect());
    home.environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const auto notices = [&] {
        return std::count_if(service.notifications.begin(), service.notifications.end(),
                             [](const auto& n) { return n.title == "Kestrapix is running"; });
    };
    const auto startAndHear = [&](Child& app, long long heard) {
        return home.start(app) && pumpUntil([&] { return notices() == heard; }, 30000);
    };

    Child first;
    ASSERT_TRUE(startAndHear(first, 1));
    EXPECT_GT(service.notifications.back().timeout, 0);
    EXPECT_EQ(service.open.size(), 1u);
    // Quit: the notice goes with it.
    first.process.terminate();
    ASSERT_TRUE(first.process.waitForFinished(20000));
    EXPECT_TRUE(pumpUntil([&] { return service.open.empty(); }, 5000));

    // A run that is killed leaves its notice; the next one takes its place.
    Child second;
    ASSERT_TRUE(startAndHear(second, 2));
    const std::uint32_t left = service.notifications.back().id;
    pump(1500); // until the run has heard the service's answer
    second.process.kill();
    ASSERT_TRUE(second.process.waitForFinished(20000));
    pump(500);
    ASSERT_EQ(service.open.size(), 1u);
    Child third;
    ASSERT_TRUE(startAndHear(third, 3));
    EXPECT_EQ(service.notifications.back().replaced, left);
    EXPECT_EQ(service.open.size(), 1u);

    // A tray that appears takes the notice down.
    Child tray;
    ASSERT_TRUE(startTray(tray));
    EXPECT_TRUE(pumpUntil([&] { return service.open.empty(); }, 15000));
    third.process.kill();
    ASSERT_TRUE(third.process.waitForFinished(20000));

    // A start with a tray takes down what a killed run left, and says nothing of there being none.
    tray.process.kill();
    ASSERT_TRUE(tray.process.waitForFinished(10000));
    pump(1000);
    Child fourth;
    ASSERT_TRUE(startAndHear(fourth, 4));
    pump(1500);
    fourth.process.kill();
    ASSERT_TRUE(fourth.process.waitForFinished(20000));
    pump(500);
    ASSERT_EQ(service.open.size(), 1u);
    Child trayAgain;
    ASSERT_TRUE(startTray(trayAgain));
    pump(2000);
    Child fifth;
    ASSERT_TRUE(home.start(fifth));
    EXPECT_TRUE(pumpUntil([&] { return service.open.empty(); }, 30000));
    pump(1000);
    EXPECT_EQ(notices(), 4);
}

TEST(SettingsEndToEnd, withATrayASecondStartShowsTheMenuAtThePointer) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    Child tray, app;
    ASSERT_TRUE(startTray(tray));
    ASSERT_TRUE(home.start(app));
    const QPoint pointer(700, 300);
    ASSERT_TRUE(test::xdotool({"mousemove", QString::number(pointer.x()), QString::number(pointer.y())}));
    EXPECT_TRUE(startAgainUntilTheMenuShows(home, pointer)) << "no menu showed at the pointer";
    ASSERT_TRUE(test::xdotool({"key", "Escape"}));
}

// The window's frame, title bar included, in the root window's pixels; empty when there is none.
QRect frameOf(const QString& window) {
    const QRect inner = test::geometryOf(window);
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList extents =
        run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    if (extents.size() != 4 || inner.isEmpty()) return {};
    return inner.adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(),
                          extents[1].trimmed().toInt(), extents[3].trimmed().toInt());
}

TEST(SettingsEndToEnd, theSettingsWindowFitsItsScreenAtTwiceTheScale) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    home.environment.insert("QT_SCALE_FACTOR", "2");
    Child tray, app;
    ASSERT_TRUE(startTray(tray));
    ASSERT_TRUE(home.start(app));
    answerStartupNotices(home);
    const QPoint pointer(600, 200);
    ASSERT_TRUE(test::xdotool({"mousemove", QString::number(pointer.x()), QString::number(pointer.y())}));
    ASSERT_TRUE(startAgainUntilTheMenuShows(home, pointer)) << "no menu showed at the pointer";
    // From the bottom of the menu: Quit, (the version, disabled), Check Permissions…, Settings….
    ASSERT_TRUE(test::xdotool({"key", "Up", "Up", "Up", "Return"}));
    QString window;
    ASSERT_TRUE(pumpUntil(
        [&] {
            window =
                test::xdotoolOutput({"search", "--onlyvisible", "--name", "^Kestrapix Settings$"}).trimmed();
            return !window.isEmpty() && !frameOf(window).isEmpty();
        },
        15000))
        << "the settings window did not show";
    const QRect monitor(0, 0, 1920, 1080); // the left display, where the window opens
    QRect frame;
    // The window manager places it, the frame around it.
    pumpUntil(
        [&] {
            frame = frameOf(window);
            return monitor.contains(frame) && frame.width() >= 1240;
        },
        10000);
    EXPECT_TRUE(monitor.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "×" << frame.height();
    // Still the whole width it asks for: only the height had to give.
    EXPECT_GE(frame.width(), 1240);
}

} // namespace
} // namespace kp
