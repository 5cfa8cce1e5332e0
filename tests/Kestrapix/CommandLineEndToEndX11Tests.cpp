// The capture actions of the real kestrapix executable on the test X server: handed to the running copy,
// or run by the copy the action starts; a bad one is refused before anything starts.
#include "EndToEndTesting.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace kp {
namespace {

using test::pumpUntil;

struct Launch {
    int status = -1;
    QString error;
};

// A later launch with `arguments`, run to its end.
Launch launch(const test::Home& home, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(home.environment);
    process.start(KESTRAPIX_EXECUTABLE, arguments);
    Launch result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.error = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

TEST(CommandLineEndToEnd, captureFullscreenIsHandedToTheRunningCopyWhichSavesTheFile) {
    test::Child tray;
    ASSERT_TRUE(test::startTray(tray));
    test::RunningApp app(AfterCapture::saveOnly);
    ASSERT_TRUE(pumpUntil([&] { return app.home.hasRunningCopy(); }, 30000)) << "the copy never listened";

    const Launch later = launch(app.home, {"--capture", "fullscreen"});
    EXPECT_EQ(later.status, 0) << later.error.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return app.screenshots().size() == 1; }, 30000)) << "no file";
    // The display under the pointer, whole.
    const QImage saved(QDir(app.home.shots).filePath(app.screenshots().front()));
    EXPECT_EQ(saved.size(), QSize(1920, 1080));

    // A bad action reaches nobody: refused with the actions named, and the running copy takes nothing.
    const Launch bad = launch(app.home, {"--capture", "fulscreen"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(
        bad.error.startsWith("kestrapix: unknown capture action \"fulscreen\"; the actions are area, "))
        << bad.error.toStdString();
    test::pump(1500);
    EXPECT_EQ(app.screenshots().size(), 1u);
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

TEST(CommandLineEndToEnd, anActionWithoutARunningCopyStartsOneWhichRunsIt) {
    test::Child tray;
    ASSERT_TRUE(test::startTray(tray));
    test::Home home;
    home.configure(AfterCapture::saveOnly);
    home.environment.insert("APPIMAGE", test::RunningApp::permanent);
    const auto shots = [&] { return QDir(home.shots).entryList({"*.png"}, QDir::Files).size(); };

    test::Child app;
    ASSERT_TRUE(home.start(app, {}, {"--capture", "fullscreen"}));
    ASSERT_TRUE(pumpUntil([&] { return shots() == 1; }, 30000)) << "the action never ran";
    // It stays, as the running copy: the next action goes to it.
    EXPECT_EQ(app.process.state(), QProcess::Running);
    ASSERT_TRUE(pumpUntil([&] { return home.hasRunningCopy(); }, 10000));
    const Launch later = launch(home, {"--capture=fullscreen"});
    EXPECT_EQ(later.status, 0) << later.error.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return shots() == 2; }, 30000)) << "the second action never ran";
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

} // namespace
} // namespace kp
