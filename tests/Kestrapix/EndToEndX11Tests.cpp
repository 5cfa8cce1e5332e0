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

namespace kp {
namespace {

using test::Child;
using test::Home;
using test::pump;
using test::pumpUntil;
using test::showOnScreen;
using test::startTray;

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
    ASSERT_TRUE(second.waitForFinished(5000));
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

} // namespace
} // namespace kp
