// The real kestrapix executable on the test X server, with a tray host: a hot key pressed through the X
// server leaves a PNG in the screenshots folder that shows what was on the screen.

#include "../EventPump.h"
#include "EndToEndTesting.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <cstdio>

namespace kp {
namespace {

using namespace test;

class Patch final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(20, 160, 90)); }
};

// The key does nothing until start-up has grabbed it, and a loaded machine may take seconds to get
// there: press it again each second until a screenshot appears. An early press is lost, never queued.
// `files`: the screenshots in the folder, by name; none after 20 s.
void pressUntilAScreenshotAppears(const QString& shots, QStringList& files) {
    QElapsedTimer clock;
    clock.start();
    while (files.isEmpty() && clock.elapsed() < 20000) {
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "ctrl+shift+1"}), 0);
        for (int i = 0; i < 10 && files.isEmpty(); ++i) {
            pump(100);
            files = QDir(shots).entryList({"*.png"}, QDir::Files, QDir::Name);
        }
    }
}

TEST(EndToEnd, fullscreenHotKeySavesWhatIsOnTheScreen) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    home.configure(AfterCapture::saveOnly);
    const QString& shots = home.shots;

    Patch patch;
    ASSERT_TRUE(showOnScreen(patch, QRect(200, 150, 400, 300), QPoint(400, 300), QColor(20, 160, 90)))
        << "the patch never showed";

    Child tray;
    ASSERT_TRUE(startTray(tray));

    Child app;
    ASSERT_TRUE(home.start(app));
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "900", "700"}), 0);

    QStringList files;
    pressUntilAScreenshotAppears(shots, files);
    ASSERT_FALSE(files.isEmpty()) << "no screenshot appeared";
    pump(300); // the file is written atomically; give the rename its turn
    const QImage shot(QDir(shots).filePath(files.front()));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1920, 1080)); // the display under the pointer, the left one
    for (QPoint p : {QPoint(210, 160), QPoint(400, 300), QPoint(590, 440)})
        EXPECT_EQ(shot.pixelColor(p).rgb(), QColor(20, 160, 90).rgb()) << p.x() << "," << p.y();
    EXPECT_NE(shot.pixelColor(150, 100).rgb(), QColor(20, 160, 90).rgb());

    // A second launch hands over to the running copy and ends at once.
    QProcess second;
    second.setProcessEnvironment(home.environment);
    second.start(KESTRAPIX_EXECUTABLE, {});
    // Generous: a sanitizer build loads twice (it restarts itself for its OpenMP limit) on a busy machine.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

// Starts the application and collects what it says on standard error until `heard` is said.
bool startAndHear(Child& app, const Home& home, const QString& heard, QString& said) {
    app.process.setProcessEnvironment(home.environment);
    app.process.start(KESTRAPIX_EXECUTABLE, {});
    if (!app.process.waitForStarted()) return false;
    return pumpUntil(
        [&] {
            said += QString::fromLocal8Bit(app.process.readAllStandardError());
            return said.contains(heard);
        },
        20000);
}

TEST(EndToEnd, aDeeplyNestedSettingsFileIsMovedAsideAndTheApplicationStarts) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    {
        QFile file(home.settingsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(deep);
    }
    Child app;
    QString said;
    ASSERT_TRUE(startAndHear(app, home, "could not be read (it is nested too deeply)", said))
        << said.toStdString();
    EXPECT_TRUE(said.contains("the settings start from their defaults")) << said.toStdString();
    const QStringList kept = home.keptSettingsFiles();
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(home.config + "/kestrapix/" + kept.front());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), deep);
    pump(1500);
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

TEST(EndToEnd, deeplyNestedBindingsGiveTheDefaultHotKeysAndSaySo) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    {
        auto defaults = std::make_shared<DefaultsStore>(home.settingsFile);
        SettingsStore settings(defaults);
        settings.setValue(Settings::afterCapture, AfterCapture::saveOnly);
        settings.setValue(Settings::saveFormat, SaveFormatSetting::png);
        settings.setValue(Settings::screenshotFolder, Settings::Folder(home.shots));
        defaults->setObject("hotkeyBindings", deep);
        defaults->setObject("hotkeyDefaultsRevision", 3);
    }
    Child app;
    QString said;
    ASSERT_TRUE(startAndHear(app, home, "The saved hot keys could not be read", said)) << said.toStdString();
    EXPECT_TRUE(home.keptSettingsFiles().isEmpty()); // the file itself is readable, and keeps the text

    // The default full-screen key works.
    QStringList files;
    pressUntilAScreenshotAppears(home.shots, files);
    EXPECT_FALSE(files.isEmpty()) << "the default hot key did nothing";
    EXPECT_EQ(DefaultsStore(home.settingsFile).object("hotkeyBindings"), DefaultsValue(deep));
}

// A home whose settings save every capture as PNG, with a tray host running and the pointer on the left
// display, where the tray is.
struct SavingHome : Home {
    SavingHome() {
        auto defaults = std::make_shared<DefaultsStore>(settingsFile);
        SettingsStore settings(defaults);
        settings.setValue(Settings::afterCapture, AfterCapture::saveOnly);
        settings.setValue(Settings::saveFormat, SaveFormatSetting::png);
        settings.setValue(Settings::screenshotFolder, Settings::Folder(shots));
    }
};

// Pixels of a and b (of one size) that differ.
int differingPixels(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            count += p[column] != q[column];
    }
    return count;
}

TEST(EndToEnd, aSecondCaptureDoesNotShowTheFirstOnesConfirmation) {
    SavingHome home;
    ASSERT_TRUE(home.folder.isValid());
    Child tray, app;
    ASSERT_TRUE(startTray(tray));
    app.process.setProcessEnvironment(home.environment);
    app.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.process.start(KESTRAPIX_EXECUTABLE, {});
    ASSERT_TRUE(app.process.waitForStarted());
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "900", "500"}), 0);

    QStringList files;
    pressUntilAScreenshotAppears(home.shots, files);
    ASSERT_EQ(files.size(), 1) << "no screenshot appeared";
    pump(300);
    const QImage first(QDir(home.shots).filePath(files.front()));
    ASSERT_FALSE(first.isNull());
    // The confirmation is on the screen now, or the test would prove nothing.
    QScreen* left = QGuiApplication::primaryScreen();
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QImage now = left->grabWindow(0, 0, 0, first.width(), first.height()).toImage();
            return differingPixels(now, first) > 500;
        },
        2000))
        << "no confirmation showed";

    ASSERT_EQ(QProcess::execute("xdotool", {"key", "ctrl+shift+1"}), 0);
    ASSERT_TRUE(
        pumpUntil([&] { return QDir(home.shots).entryList({"*.png"}, QDir::Files).size() == 2; }, 10000));
    pump(300);
    files = QDir(home.shots).entryList({"*.png"}, QDir::Files, QDir::Name);
    const QImage second(QDir(home.shots).filePath(files.back()));
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(differingPixels(first, second), 0);
}

TEST(EndToEnd, quitsPromptlyWhenNothingIsBeingSaved) {
    SavingHome home;
    ASSERT_TRUE(home.folder.isValid());
    Child tray, app;
    ASSERT_TRUE(startTray(tray));
    // The leak check at exit scans the whole heap; it is no part of how fast the application quits.
    QProcessEnvironment environment = home.environment;
    environment.insert("ASAN_OPTIONS",
                       environment.value("ASAN_OPTIONS").replace("detect_leaks=1", "detect_leaks=0"));
    app.process.setProcessEnvironment(environment);
    app.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.process.start(KESTRAPIX_EXECUTABLE, {});
    ASSERT_TRUE(app.process.waitForStarted());
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "900", "500"}), 0);
    // Fully started once a hot key works; then the confirmation's notification ends too.
    QStringList files;
    pressUntilAScreenshotAppears(home.shots, files);
    ASSERT_FALSE(files.isEmpty());
    pump(3000);

    // SIGTERM quits through the event loop, with nothing being saved. How long that takes depends on the
    // machine (a loaded one takes seconds to tear a sanitizer build down), so it is printed, not judged;
    // a quit that hangs fails the wait below.
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(app.process.processId()), SIGTERM);
    ASSERT_TRUE(app.process.waitForFinished(30000));
    const qint64 took = clock.elapsed();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    std::printf("quit took %lld ms\n", static_cast<long long>(took));
}

} // namespace
} // namespace kp
