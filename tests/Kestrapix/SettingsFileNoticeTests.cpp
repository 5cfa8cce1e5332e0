/*
 * Truncates settings.json from another process while the application is up, then follows the
 * announcement: the status item's title changes, and its tooltip ends with the path of the file
 * set aside.
 */
#include "AppTesting.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace kp {
namespace {

using testing::AppFixture;

TEST(AppEnvironment, aSettingsFileLeftUnreadableByAnotherProgramIsAnnouncedWithWhereItWent) {
    AppFixture app;
    const QString settingsFile = app.dir.filePath(QStringLiteral("settings.json"));
    // Half a file, as an editor that stopped in the middle of saving leaves it.
    QProcess writer;
    // "writer" fills $0 and the path arrives as $1, so the shell does not parse the folder's name
    // as script.
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral(R"(printf '{"dev.kestrapix.Kestrapix": {' > "$1")"),
                  QStringLiteral("writer"), settingsFile});
    ASSERT_TRUE(writer.waitForFinished());
    ::testing::internal::CaptureStderr();
    const bool told =
        app.spinUntil([&] { return app.env->statusItem()->title().contains(u"Settings"); }, 5000);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(told);
    EXPECT_EQ(app.env->statusItem()->title(), QStringLiteral(" Settings reset"));
    const QString tip = app.env->statusItem()->toolTip();
    // The suffix is not known here, so the kept file is found by pattern.
    const QStringList kept = QDir(app.dir.path()).entryList({QStringLiteral("settings.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(tip.endsWith(app.dir.filePath(kept.front()))) << tip.toStdString();
}

} // namespace
} // namespace kp
