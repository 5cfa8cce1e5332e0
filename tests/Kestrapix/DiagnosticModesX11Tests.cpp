// The two diagnostic modes of the real executable on the test X server, beside a tray host: each prints
// its report, leaves the same text in the state folder, shows no window and no tray icon, and ends with
// status 0.
#include "../EventPump.h"
#include "../KPCapture/ScrollPageWindow.h"

#include "EndToEndTesting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace kp {
namespace {

using test::Child;

// Visible windows of a process: a tray icon embedded in the tray host is one.
QStringList visibleWindows(qint64 pid) {
    return test::xdotoolOutput({"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split(u'\n', Qt::SkipEmptyParts);
}

struct Outcome {
    int status = -1;
    QString printed;
    QStringList windowsSeen;
};

// Runs kestrapix with the arguments to its end, looking for windows of it all the while.
Outcome runKestrapix(const QStringList& arguments, const QString& stateHome, int timeoutMs) {
    Child app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", stateHome);
    environment.remove("QT_QPA_PLATFORM");
    app.process.setProcessEnvironment(environment);
    app.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.process.start(KESTRAPIX_EXECUTABLE, arguments);
    Outcome run;
    if (!app.process.waitForStarted()) return run;
    const qint64 pid = app.process.processId();
    QElapsedTimer clock;
    clock.start();
    while (app.process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        run.windowsSeen << visibleWindows(pid);
        test::pump(150);
    }
    if (app.process.state() != QProcess::NotRunning && !app.process.waitForFinished(1000)) return run;
    run.printed = QString::fromUtf8(app.process.readAllStandardOutput());
    if (app.process.exitStatus() == QProcess::NormalExit) run.status = app.process.exitCode();
    return run;
}

QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no file)");
    return QString::fromUtf8(file.readAll());
}

class DiagnosticModesX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        tray.process.start(
            "trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "100"});
        ASSERT_TRUE(tray.process.waitForStarted());
        test::pump(500);
    }
    // Not there yet: the modes make it.
    QString stateHome() const { return home.filePath("state"); }
    QString reportFile(const char* name) const { return home.filePath("state/kestrapix/") + name; }

    QTemporaryDir home;
    Child tray;
};

TEST_F(DiagnosticModesX11, diagnoseWinsOverTheScrollProbeAndWritesWhatItPrints) {
    const Outcome run = runKestrapix({"--scroll-probe", "--diagnose"}, stateHome(), 60000);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.windowsSeen.isEmpty()) << run.windowsSeen.join(' ').toStdString();
    ASSERT_TRUE(run.printed.endsWith(u'\n'));
    EXPECT_EQ(readFile(reportFile("Kestrapix-diagnostics.txt")), run.printed.chopped(1));
    EXPECT_FALSE(QFile::exists(reportFile("Kestrapix-scroll-probe.txt")));
    const QStringList lines = run.printed.split(u'\n');
    EXPECT_EQ(lines.front(), "Kestrapix diagnostics");
    for (const char* line :
         {"  XTEST extension present: true", "  Root window readable: true", "Overlay window: OK"})
        EXPECT_TRUE(lines.contains(line)) << line;
    // Each section once.
    EXPECT_EQ(lines.filter(QRegularExpression("^Synthetic input")).size(), 1) << run.printed.toStdString();
    EXPECT_EQ(lines.filter("  Actual capture: OK \u2014 1920px\u00D71080px at 1.0\u00D7").size(), 1)
        << run.printed.toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^  KP-(LEFT|RIGHT) id=\\d+ ")).size(), 2);
}

TEST_F(DiagnosticModesX11, theScrollProbeScrollsTheNamedWindowAndRunsACapture) {
    test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 700), 4000);
    ASSERT_TRUE(page.isShown());
    // The application's name in other letters.
    const Outcome run = runKestrapix({"--scroll-probe", "SCROLLPAGEWINDOW"}, stateHome(), 120000);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.windowsSeen.isEmpty()) << run.windowsSeen.join(' ').toStdString();
    ASSERT_TRUE(run.printed.endsWith(u'\n'));
    EXPECT_EQ(readFile(reportFile("Kestrapix-scroll-probe.txt")), run.printed.chopped(1));
    const QStringList lines = run.printed.split(u'\n');
    const auto report = run.printed.toStdString();
    ASSERT_GE(lines.size(), 6) << report;
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"Kestrapix scrolling-capture probe", QString(44, u'='), "",
                                            "XTEST extension present: true"}));
    EXPECT_TRUE(lines.contains("Requested target: SCROLLPAGEWINDOW")) << report;
    const auto target =
        QRegularExpression("^Target: ScrollPageWindow \\(pid (\\d+)\\)$", QRegularExpression::MultilineOption)
            .match(run.printed);
    ASSERT_TRUE(target.hasMatch()) << report;
    EXPECT_TRUE(lines.contains("Window under the region centre: Long Page (pid " + target.captured(1) + ")"))
        << report;
    // The page moves under the wheel of the X server, measured and scrolled back, then captured.
    EXPECT_EQ(lines.filter(QRegularExpression("^  MOVED")).size(), 1) << report;
    EXPECT_TRUE(lines.contains("Rewound the target towards the start of its content.")) << report;
    const auto run6 = lines.indexOf("Full capture run:");
    ASSERT_GE(run6, 0) << report;
    const auto result = lines.indexOf(QRegularExpression("^  RESULT: \\d+ frames, \\d+ px tall$"));
    ASSERT_GT(result, run6) << report;
    // The trace comes before the progress.
    const auto lastProgress = lines.lastIndexOf(QRegularExpression("^  frame \\d+ \u00B7 \\d+ px$"));
    const auto firstProgress = lines.indexOf(QRegularExpression("^  frame \\d+ \u00B7 \\d+ px$"));
    ASSERT_GT(firstProgress, run6 + 1) << report;
    EXPECT_LT(lastProgress, result);
    EXPECT_TRUE(lines[run6 + 1].startsWith("  posted to pid") || lines[run6 + 1].startsWith("  hardware"))
        << report;
    EXPECT_TRUE(lines[result + 1].startsWith("  offsets: [")) << report;
}

// The probe's figure is what the page did, whatever one wheel click moves it: a gesture that stays within
// the region is measured on its overlap; one that goes farther than the region shows is its clicks times
// one click, measured on its own. No figure the pixels do not bear out passes for the page's movement, and
// the capture run after it scrolls the page forward.
TEST_F(DiagnosticModesX11, theProbesFigureIsHowFarThePageMoved) {
    struct Case {
        const char* name;
        int rowsPerClick; // as the page moves; 0 for a terminal of numbered lines
        test::PageOptions page;
        int settleMs = 200;
    };
    test::PageOptions article;
    article.contentHeight = 8000;
    article.seed = 3;
    test::PageOptions withBars = article;
    withBars.headerRows = 60;
    withBars.footerRows = 40;
    // Numbered rows that differ in a digit or two: any whole number of rows lines up nearly as well as
    // the distance moved.
    test::PageOptions list = article;
    list.layout = test::PageLayout::terminal;
    // Mostly white paper beside a navigation column that stays put: only the few lines of text beside
    // it show the page moving.
    test::PageOptions whiteWithColumn = article;
    whiteWithColumn.layout = test::PageLayout::stretches;
    whiteWithColumn.blockRows = 100;
    whiteWithColumn.blankRows = 300;
    whiteWithColumn.leftColumn = 160;
    const Case cases[] = {
        {"an article moving 480 px a try", 60, article},
        {"a white page beside a fixed column, 120 px a click", 120, whiteWithColumn},
        {"an article, 40 px a click", 40, article},
        {"an article, 120 px a click", 120, article},
        {"an article with fixed bars, 120 px a click", 120, withBars},
        {"an article that settles slowly, 120 px a click", 120, article, 600},
        {"a list, 120 px a click", 120, list},
        {"a terminal at its first line", 0, {}},
    };
    // The terminal's fixed font is 13 rows a line, and it scrolls 5 lines a click.
    constexpr int terminalRowsPerClick = 5 * 13;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<test::ScrollPageWindow> page;
        test::Child terminal;
        int rowsPerClick = c.rowsPerClick;
        if (rowsPerClick > 0) {
            page = std::make_unique<test::ScrollPageWindow>(QStringLiteral(KP_SCROLL_PAGE_WINDOW),
                                                            QRect(200, 100, 480, 806), c.page,
                                                            test::PageScrolling{rowsPerClick, c.settleMs});
            ASSERT_TRUE(page->isShown());
        } else {
            rowsPerClick = terminalRowsPerClick;
            terminal.process.start("xterm", {"-sl", "5000", "-geometry", "100x50+200+100", "-e", "sh", "-c",
                                             "seq 1 1000; exec sh"});
            ASSERT_TRUE(terminal.process.waitForStarted());
            test::pump(2000);
            // Back to line 1: 1,000 lines at 5 a click, with clicks to spare.
            ASSERT_TRUE(
                test::xdotool({"mousemove", "500", "400", "click", "--repeat", "300", "--delay", "3", "4"}));
            test::pump(1000);
        }
        const Outcome run =
            runKestrapix({"--scroll-probe", page ? "ScrollPageWindow" : "XTerm"}, stateHome(), 120000);
        EXPECT_EQ(run.status, 0);
        const QStringList lines = run.printed.split(u'\n');
        const auto report = run.printed.toStdString();
        const auto posted = QRegularExpression("^Posting downward \\(button 5\\), (\\d+) pt",
                                               QRegularExpression::MultilineOption)
                                .match(run.printed);
        const auto captured =
            QRegularExpression("^Captured \\d+\u00D7(\\d+) ", QRegularExpression::MultilineOption)
                .match(run.printed);
        ASSERT_TRUE(posted.hasMatch() && captured.hasMatch()) << report;
        // X11 wheel clicks: whole ones of 60 points each.
        const int clicks = posted.captured(1).toInt() / 60;
        const int moved = clicks * rowsPerClick;
        EXPECT_TRUE(lines.contains(QStringLiteral("  one wheel click moved %1 px").arg(rowsPerClick)))
            << report;
        // Through the process or through the X server, the figure is the same.
        const QString figure =
            moved + 48 <= captured.captured(1).toInt()
                ? QStringLiteral("measured %1 px forward, confidence high").arg(moved)
                : QStringLiteral("about %1 px forward (%2 clicks of %3 px), farther than the region shows")
                      .arg(moved)
                      .arg(clicks)
                      .arg(rowsPerClick);
        EXPECT_EQ(
            lines.filter(QRegularExpression("^  (MOVED \u2014 )?" + QRegularExpression::escape(figure) + "$"))
                .size(),
            1)
            << figure.toStdString() << "\n"
            << report;
        for (const QString& line : lines.filter(QRegularExpression("^  (forward|backward): ")))
            EXPECT_TRUE(line.startsWith(QStringLiteral("  forward:  %1 px,").arg(moved)) ||
                        line.endsWith("(not borne out by the pixels)"))
                << line.toStdString();
        // The verdict follows: the page went forward, so the capture run scrolls it and stitches frames.
        EXPECT_EQ(lines.filter(QRegularExpression("^  RESULT: [2-9] frames, \\d+ px tall$")).size(), 1)
            << report;
    }
}

// A page no taller than its window: nothing moves either way, and the probe still rewinds and tries a
// capture, which says why it failed.
TEST_F(DiagnosticModesX11, aPageThatCannotScrollIsReportedInBothDirections) {
    test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 700), 500);
    ASSERT_TRUE(page.isShown());
    const Outcome run = runKestrapix({"--scroll-probe"}, stateHome(), 120000);
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.printed.endsWith(u'\n'));
    const QStringList lines = run.printed.chopped(1).split(u'\n');
    const auto report = run.printed.toStdString();
    const auto first = lines.indexOf(QRegularExpression("Posting downward .*"));
    ASSERT_GE(first, 0) << report;
    const QStringList test = lines.mid(first, 7);
    EXPECT_EQ(test.filter("  the page did not move").size(), 2) << report;
    EXPECT_EQ(test.filter("  no movement from the XTEST extension either").size(), 2) << report;
    EXPECT_TRUE(test[3].startsWith("Posting upward (button 4), ")) << report;
    EXPECT_EQ(test[6], "") << report;
    EXPECT_TRUE(lines.contains("Rewound the target towards the start of its content.")) << report;
    EXPECT_TRUE(lines.back().startsWith("  FAILED: ")) << report;
}

// A page that moves under the wheel but whose pictures never line up: the probe says it moved and could
// not measure how far, and the capture run says the same, never that the page is at its end.
TEST_F(DiagnosticModesX11, aPageThatMovesButNeverLinesUpIsNotSaidToBeAtItsEnd) {
    test::PageOptions article;
    article.contentHeight = 4000;
    test::PageScrolling scrolling;
    scrolling.matchesNothingAway = true;
    test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 700), article,
                                scrolling);
    ASSERT_TRUE(page.isShown());
    const Outcome run = runKestrapix({"--scroll-probe", "ScrollPageWindow"}, stateHome(), 120000);
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.printed.endsWith(u'\n'));
    const QStringList lines = run.printed.chopped(1).split(u'\n');
    const auto report = run.printed.toStdString();
    EXPECT_TRUE(lines.contains("  the image changed but no offset could be measured")) << report;
    EXPECT_TRUE(lines.back().startsWith(
        "  FAILED: The page could not be followed. Long Page moved when it was scrolled, but Kestrapix "
        "could not match what it showed before with what it showed after."))
        << report;
}

TEST_F(DiagnosticModesX11, aNameNoWindowCarriesFindsNothingToScroll) {
    test::ScrollPageWindow page(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 700), 2000);
    ASSERT_TRUE(page.isShown());
    const Outcome run = runKestrapix({"--scroll-probe", "Long Page"}, stateHome(), 60000);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(reportFile("Kestrapix-scroll-probe.txt")),
              "Kestrapix scrolling-capture probe\n" + QString(44, u'=') +
                  "\n\nXTEST extension present: true\nRequested target: Long Page\n"
                  "No other application's window found to scroll.");
}

} // namespace
} // namespace kp
