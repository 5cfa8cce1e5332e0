// The command line of the real executable: answered without an X server, a tray or a running copy.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

TEST(CommandLine, helpVersionAndMistakesAnswerWithoutStartingTheApplication) {
    struct Case {
        QStringList arguments;
        int status;
        const char* out; // a part of standard output, or of standard error when the status is not 0
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: kestrapix [options]"},
        {{"-h"}, 0, "--scroll-probe"},
        {{"--version"}, 0, "Kestrapix "},
        {{"--no-such-option"}, 2, "Unknown option 'no-such-option'"},
        {{"stray"}, 2, "unexpected argument \"stray\""},
        // Only the exact switches select a diagnostic mode; a near miss is refused, not run.
        {{"--help"}, 0, "--diagnose"},
        {{"--diagnosex"}, 2, "Unknown option 'diagnosex'"},
        {{"-diagnose"}, 2, "Unknown options: d, i, a"},
        {{"--scroll-probe=Browser"}, 2, "Unexpected value after '--scroll-probe'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        // Without a display the application itself could not start: an answer proves nothing else ran.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(environment);
        process.start(KESTRAPIX_EXECUTABLE, c.arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        const QString said = QString::fromLocal8Bit(c.status == 0 ? process.readAllStandardOutput()
                                                                  : process.readAllStandardError());
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.out))) << said.toStdString();
    }
}

} // namespace
