// The executable runs its text engine with one OpenMP thread, set before the OpenMP runtime is loaded. The
// runtime itself reports what it read: with OMP_DISPLAY_ENV it prints its settings each time it is loaded,
// once per image of the program.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// The thread limits the OpenMP runtime reported, one per time it was loaded.
QStringList threadLimitsSeen(const std::optional<QString>& preset) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("OMP_THREAD_LIMIT");
    if (preset) {
        environment.insert("OMP_THREAD_LIMIT", *preset);
    }
    environment.insert("OMP_DISPLAY_ENV", "true");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(KESTRAPIX_EXECUTABLE, {"--version"});
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString said =
        QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_EQ(said.count(QStringLiteral("Kestrapix ")), 1) << said.toStdString();
    QStringList limits;
    const QRegularExpression limit(QStringLiteral("OMP_THREAD_LIMIT = '(\\d+)'"));
    for (auto it = limit.globalMatch(said); it.hasNext();) {
        limits << it.next().captured(1);
    }
    return limits;
}

TEST(OpenMPThreadLimit, UnsetLimitRestartsOnceWithOneThreadAndAChosenLimitIsKept) {
    // The first image loads the runtime with its default limit, the restarted one with 1, and there is no
    // third.
    const QStringList unset = threadLimitsSeen(std::nullopt);
    ASSERT_EQ(unset.size(), 2);
    EXPECT_NE(unset[0], "1");
    EXPECT_EQ(unset[1], "1");

    EXPECT_EQ(threadLimitsSeen(QStringLiteral("3")), QStringList{"3"});
}

} // namespace
