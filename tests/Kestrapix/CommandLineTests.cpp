// The command line of the real executable: answered without an X server, a tray or a running copy.
#include "Kestrapix/CommandLine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace kp {
namespace {

// Without a display the application itself could not start: an answer proves nothing else ran.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
}

TEST(CommandLine, helpVersionAndMistakesAnswerWithoutStartingTheApplication) {
    struct Case {
        QStringList arguments;
        int status;
        const char* out; // a part of standard output, or the mistake named on standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: kestrapix [options]"},
        {{"-h"}, 0, "--scroll-probe [application]"},
        {{"--help"}, 0, "--capture <action>"},
        {{"--version"}, 0, "Kestrapix "},
        {{"--no-such-option"}, 2, "unknown option \"--no-such-option\""},
        {{"stray"}, 2, "unexpected argument \"stray\""},
        {{"--help", "stray"}, 2, "unexpected argument \"stray\""},
        // Only the exact switches select a diagnostic mode; a near miss is refused, not run.
        {{"--help"}, 0, "--diagnose"},
        {{"--diagnosex"}, 2, "unknown option \"--diagnosex\""},
        {{"-diagnose"}, 2, "unknown option \"-diagnose\""},
        {{"--h"}, 2, "unknown option \"--h\""},
        {{"--scroll-probe=Browser"}, 2, "option \"--scroll-probe\" takes no value"},
        {{"--version=2"}, 2, "option \"--version\" takes no value"},
        {{"--capture", "bogus"},
         2,
         "unknown capture action \"bogus\"; the actions are area, fullscreen, window, scrolling, repeat, "
         "delayed and text"},
        {{"--capture=Area"}, 2, "unknown capture action \"Area\""},
        {{"--capture"},
         2,
         "option \"--capture\" needs an action: area, fullscreen, window, scrolling, repeat, delayed or "
         "text"},
        {{"--capture", "--help"}, 2, "option \"--capture\" needs an action"},
        {{"--capture", "area", "fullscreen"}, 2, "unexpected argument \"fullscreen\""},
    };
    // Every mistake is told one way: the program, the mistake in lower case with what was typed in double
    // quotes, and where to look.
    const QRegularExpression oneStyle(QStringLiteral(
        R"(^kestrapix: [a-z][^'\n]*"[^"\n]+"[^'.\n]*\nTry "kestrapix --help" for the options\.\n$)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.start(KESTRAPIX_EXECUTABLE, c.arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        const QString said = QString::fromLocal8Bit(c.status == 0 ? process.readAllStandardOutput()
                                                                  : process.readAllStandardError());
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.out))) << said.toStdString();
        if (c.status != 0) {
            EXPECT_TRUE(oneStyle.match(said).hasMatch()) << said.toStdString();
        }
    }
}

// --help prints the one table a manual page is made from: every option and every capture action, with its
// description, and each action is read back by its name.
TEST(CommandLine, helpListsEveryOptionAndCaptureAction) {
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.start(KESTRAPIX_EXECUTABLE, {"--help"});
    ASSERT_TRUE(process.waitForFinished(20000));
    // The help wraps its descriptions: compare the words.
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    const QString help = printed.simplified();
    for (const CommandLineOption& option : CommandLine::options()) {
        EXPECT_TRUE(help.contains(QStringLiteral("--") + QString::fromUtf8(option.name))) << option.name;
        EXPECT_TRUE(help.contains(QString::fromUtf8(option.description))) << option.description;
    }
    ASSERT_EQ(CommandLine::captureActions().size(), 7u);
    for (const CommandLineAction& action : CommandLine::captureActions()) {
        EXPECT_TRUE(
            help.contains(QString::fromUtf8(action.name) + u' ' + QString::fromUtf8(action.description)))
            << action.name;
        const auto line = CommandLine::parse({"kestrapix", "--capture", QString::fromUtf8(action.name)});
        ASSERT_TRUE(line.has_value()) << action.name;
        EXPECT_EQ(line->capture, action.command);
        EXPECT_EQ(CommandLine::actionName(action.command), action.name);
    }
    EXPECT_EQ(CommandLine::parse({"kestrapix", "--capture=text"})->capture, HotKeyID::recogniseText);
    EXPECT_EQ(CommandLine::parse({"kestrapix", "--capture", "window"})->capture, HotKeyID::captureWindow);
    for (const QString& line : printed.split(u'\n'))
        EXPECT_LE(line.size(), 79) << line.toStdString();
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
                  std::string("Kestrapix needs an X11 display and cannot start: ") + c.reason +
                      ". Run it in an X11 session, or in a Wayland session that offers XWayland.\n");
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

} // namespace
} // namespace kp
