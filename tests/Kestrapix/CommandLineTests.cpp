// The command line of the real executable: answered without an X server, a tray or a running copy.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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

// Over SSH without a display both reports are still written, and say why their display checks did not run.
TEST(CommandLine, theDiagnosticModesReportWithoutADisplay) {
    struct Case {
        QStringList arguments;
        const char* display; // none: DISPLAY unset
        const char* file;
        QStringList lines; // each a whole line of the report
    };
    const Case cases[] = {
        {{"--diagnose"},
         nullptr,
         "Kestrapix-diagnostics.txt",
         {"X display: none \u2014 DISPLAY is not set. The checks that need a display were not run.",
          "  XTEST extension present: not run (no X display)",
          "  Root window readable: not run (no X display)", "  Window list: not run (no X display)",
          "  Actual capture: not run (no X display)", "Overlay window: not run (no X display)",
          "Displays: not run (no X display)", "Shortcuts:"}},
        {{"--diagnose"},
         ":97",
         "Kestrapix-diagnostics.txt",
         {"X display: none \u2014 the X display \":97\" cannot be opened. The checks that need a display "
          "were not run."}},
        {{"--scroll-probe", "Browser"},
         nullptr,
         "Kestrapix-scroll-probe.txt",
         {"X display: none \u2014 DISPLAY is not set. The checks that need a display were not run.",
          "XTEST extension present: not run (no X display)", "Requested target: Browser",
          "Target window: not run (no X display)", "Full capture run: not run (no X display)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " DISPLAY=" + (c.display ? c.display : ""));
        QTemporaryDir state;
        ASSERT_TRUE(state.isValid());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        if (c.display) environment.insert("DISPLAY", c.display);
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("XDG_STATE_HOME", state.path());
        process.setProcessEnvironment(environment);
        process.start(KESTRAPIX_EXECUTABLE, c.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString printed = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0)
            << QString::fromLocal8Bit(process.readAllStandardError()).toStdString();
        const QStringList lines = printed.split(u'\n');
        for (const QString& line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\nin\n" << printed.toStdString();
        QFile file(state.filePath(QStringLiteral("kestrapix/") + QString::fromLatin1(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()) + u'\n', printed);
    }
}

// Without an X display the application says why in one line and stops, instead of failing wherever Qt
// or the first X request would.
TEST(CommandLine, withoutX11TheApplicationRefusesToStartInOneMessage) {
    struct Case {
        const char* display; // none: DISPLAY unset
        const char* platform;
        const char* reason;
    };
    const Case cases[] = {
        {nullptr, "xcb", "DISPLAY is not set"},
        {":97", "xcb", "the X display \":97\" cannot be opened"},
        {":97", "xcb:nograb", "the X display \":97\" cannot be opened"},
        // Without a Wayland compositor the choice is X11, and Qt follows it.
        {":97", "wayland", "the X display \":97\" cannot be opened"},
        {":97", "offscreen;xcb", "QT_QPA_PLATFORM asks for the \"offscreen\" platform, not xcb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "") +
                     " QT_QPA_PLATFORM=" + c.platform);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        if (c.display) environment.insert("DISPLAY", c.display);
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", c.platform);
        process.setProcessEnvironment(environment);
        process.start(KESTRAPIX_EXECUTABLE, {});
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardError()).toStdString(),
                  std::string("Kestrapix: Kestrapix needs an X11 display and cannot start: ") + c.reason +
                      ". Run it in an X11 session, or in a Wayland session that offers XWayland.\n");
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

} // namespace
