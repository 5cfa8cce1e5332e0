/*
 * Exercises the application's handling of two kinds of damaged or unfinished file: a settings file
 * broken while the application runs, and hidden temporary images already in the screenshot folder
 * when it starts. Each test produces the files, lets the application react, and then compares what
 * it said, in the status item or on standard error, with what the directory holds.
 */
#include "AppTesting.h"

#include "KPImaging/ImageCodec.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>

namespace kp {
namespace {

using test::AppFixture;

TEST(AppEnvironment, aSettingsFileLeftUnreadableByAnotherProgramIsAnnouncedWithWhereItWent) {
    AppFixture app;
    const QString settingsFile = app.dir.filePath(QStringLiteral("settings.json"));
    // Half a file, as an editor that stopped in the middle of saving leaves it.
    QProcess writer;
    // With sh -c, the argument after the script becomes $0 and the next one $1, so "writer" only
    // fills the $0 place and the redirection writes to settingsFile.
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral(R"(printf '{"dev.kestrapix.Kestrapix": {' > "$1")"),
                  QStringLiteral("writer"), settingsFile});
    ASSERT_TRUE(writer.waitForFinished());
    ::testing::internal::CaptureStderr();
    // The result is stored rather than asserted at once, because ASSERT returns from the test and
    // the capture of standard error would then never be ended.
    const bool told =
        app.spinUntil([&] { return app.env->statusItem()->title().contains(u"Settings"); }, 15000);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(told);
    EXPECT_EQ(app.env->statusItem()->title(), QStringLiteral(" Settings reset"));
    const QString tip = app.env->statusItem()->toolTip();
    const QStringList kept = QDir(app.dir.path()).entryList({QStringLiteral("settings.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(tip.endsWith(app.dir.filePath(kept.front()))) << tip.toStdString();
}

TEST(AppEnvironment, startFinishesTheSavesAnEarlierRunLeftHidden) {
    const QByteArray png = [] {
        auto bytes = ImageCodec::encode(test::solidImage(Qt::blue), ImageFormat::png, 0.9);
        return bytes ? *bytes : QByteArray();
    }();
    ASSERT_FALSE(png.isEmpty());
    const auto leaveBehind = [](const QString& path, const QByteArray& bytes) {
        std::ofstream(path.toStdString(), std::ios::binary).write(bytes.constData(), bytes.size());
    };
    // Filled in by the callback below, which runs while the fixture is being set up.
    QString folder;
    ::testing::internal::CaptureStderr();
    AppFixture app(std::chrono::milliseconds(2500), QStringLiteral("/opt/kestrapix/bin/kestrapix"),
                   [&](SettingsStore& settings) {
                       settings.setValue(Settings::filenameTemplate, QStringLiteral("kept-%Y"));
                       folder = settings.screenshotFolder();
                       leaveBehind(folder + "/.kestrapix-0123456789abcdef.tmp", png);
                       // One whole image and one cut to half its bytes.
                       leaveBehind(folder + "/.kestrapix-fedcba9876543210.tmp", png.left(png.size() / 2));
                   });
    const std::string said = ::testing::internal::GetCapturedStderr();
    // QDir::Hidden makes dot files count too, so a size of one means both temporary names are
    // gone.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left.front().startsWith(QStringLiteral("kept-")) &&
                left.front().endsWith(QStringLiteral(".png")));
    EXPECT_NE(said.find(QDir(folder).filePath(left.front()).toStdString()), std::string::npos) << said;
}

} // namespace
} // namespace kp
