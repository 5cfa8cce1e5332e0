// How the executable starts with its text engine: the engine's library is not loaded until the first
// recognition, and the program is not started a second time for the OpenMP runtime, which reports what it
// read with OMP_DISPLAY_ENV each time it is loaded, once per image of the program. (That the engine then
// works with one OpenMP thread unless the user chose a limit is seen in a real recognition, in
// FlowsEndToEndX11Tests.cpp.)
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <functional>
#include <optional>

namespace {

// What `kestrapix --version` printed, with `change` made to its environment.
QString versionRun(const std::function<void(QProcessEnvironment&)>& change) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    change(environment);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(KESTRAPIX_EXECUTABLE, {"--version"});
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

// The thread limits the OpenMP runtime reported, one per time it was loaded.
QStringList threadLimitsSeen(const std::optional<QString>& preset) {
    const QString said = versionRun([&](QProcessEnvironment& environment) {
        environment.remove("OMP_THREAD_LIMIT");
        if (preset) environment.insert("OMP_THREAD_LIMIT", *preset);
        environment.insert("OMP_DISPLAY_ENV", "true");
    });
    EXPECT_EQ(said.count(QStringLiteral("Kestrapix ")), 1) << said.toStdString();
    QStringList limits;
    const QRegularExpression limit(QStringLiteral("OMP_THREAD_LIMIT = '(\\d+)'"));
    for (auto it = limit.globalMatch(said); it.hasNext();) {
        limits << it.next().captured(1);
    }
    return limits;
}

TEST(OpenMPThreadLimit, theRuntimeIsLoadedOnceAndKeepsALimitTheUserChose) {
    // Loaded with the program's own libraries, before main; no second image of the program loads it again.
    const QStringList unset = threadLimitsSeen(std::nullopt);
    ASSERT_EQ(unset.size(), 1);
    EXPECT_NE(unset[0], "1"); // the runtime's own default: the program sets no variable for itself

    EXPECT_EQ(threadLimitsSeen(QStringLiteral("3")), QStringList{"3"});
}

TEST(OpenMPThreadLimit, theTextEnginesLibraryIsNotLoadedAtStart) {
    // The dynamic loader lists what it loads at start instead of running the program.
    const QString loaded = versionRun(
        [](QProcessEnvironment& environment) { environment.insert("LD_TRACE_LOADED_OBJECTS", "1"); });
    EXPECT_TRUE(loaded.contains(QStringLiteral("libQt6Core"))) << loaded.toStdString();
    EXPECT_FALSE(loaded.contains(QStringLiteral("libtesseract"))) << loaded.toStdString();
    EXPECT_FALSE(loaded.contains(QStringLiteral("liblept"))) << loaded.toStdString();
}

} // namespace
