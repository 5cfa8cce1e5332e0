// The running kestrapix executable captures a terminal's scrollback by scrolling, automatically and by
// hand: short numbered lines in a wide window, whose frames barely differ on average from one scroll to
// the next.
#include "../KPCapture/ScrollPageWindow.h"
#include "EndToEndTesting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <algorithm>
#include <memory>
#include <string>

namespace kp {
namespace {

using test::pump;
using test::pumpUntil;
using test::xdotool;

constexpr int lines = 1000;
constexpr int lineRows = 13; // the terminal's fixed font
constexpr int visibleLines = 50;

enum class Scrolling { automatic, manual };

// The application at `scale` (QT_SCALE_FACTOR).
struct Application : test::RunningApp {
    explicit Application(const QString& scale)
        : RunningApp(AfterCapture::editor, {}, permanent, [scale](QProcess& process) {
              QProcessEnvironment environment = process.processEnvironment();
              environment.insert("QT_SCALE_FACTOR", scale);
              process.setProcessEnvironment(environment);
          }) {}
};

// A terminal with `lines` numbered lines of output in its scrollback. The one to be scrolled by hand
// ignores the plain wheel, so that the automatic run finds it does not scroll and offers to go on by
// hand; it scrolls ten lines a wheel click with Ctrl held, so that the frames still overlap where a
// busy machine lets a few clicks pass between two of the run's looks.
struct Terminal {
    test::Child child;
    QString window;
    QRect area; // the text area with its border
    QString modifier;
    int linesPerClick = 5;

    explicit Terminal(Scrolling scrolling) {
        QStringList arguments{"-sl", "5000", "-geometry", "100x50+200+100"};
        if (scrolling == Scrolling::manual) {
            arguments << "-xrm"
                      << "XTerm*VT100.translations: #override ~Ctrl <Btn4Down>: ignore() \\n"
                         " ~Ctrl <Btn5Down>: ignore() \\n Ctrl <Btn4Down>: scroll-back(10,line) \\n"
                         " Ctrl <Btn5Down>: scroll-forw(10,line)";
            modifier = "ctrl";
            linesPerClick = 10;
        }
        child.process.start("xterm", arguments + QStringList{"-e", "sh", "-c",
                                                             QStringLiteral("seq 1 %1; exec sh").arg(lines)});
        if (!child.process.waitForStarted()) return;
        pumpUntil(
            [&] {
                window = test::xdotoolOutput(
                             {"search", "--onlyvisible", "--pid", QString::number(child.process.processId())})
                             .section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            10000);
        if (window.isEmpty()) return;
        pump(1000);
        area = clientArea(window.toUInt());
    }
    // The window's own area on the screen, without the frame the window manager put round it.
    static QRect clientArea(std::uint32_t id) {
        const ScreenRect area = test::ScrollPageWindow::clientAreaOf(id);
        return QRect(int(area.origin.x.value), int(area.origin.y.value), int(area.size.width.value),
                     int(area.size.height.value));
    }
    [[nodiscard]] bool wheel(int button, int clicks, int delayMs = 20) const {
        const QPoint c = area.center();
        QStringList arguments{"mousemove", QString::number(c.x()), QString::number(c.y())};
        if (!modifier.isEmpty()) arguments << "keydown" << modifier;
        arguments << "click"
                  << "--repeat" << QString::number(clicks) << "--delay" << QString::number(delayMs)
                  << QString::number(button);
        if (!modifier.isEmpty()) arguments << "keyup" << modifier;
        const bool done = xdotool(arguments);
        pump(400);
        return done;
    }
    // Wheel clicks posted fast may be dropped: clicks go on until the view stays as it is.
    [[nodiscard]] bool toTheStart() const {
        QImage last = shot();
        for (int round = 0; round < 30; ++round) {
            if (!wheel(4, std::max(1, lines / linesPerClick / 4))) return false;
            const QImage now = shot();
            if (now == last) return true;
            last = now;
        }
        return false;
    }
    // What the terminal shows, read from the X server.
    [[nodiscard]] QImage shot() const {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

bool pressAndDrag(const Application& app, QRect area) {
    QElapsedTimer clock;
    clock.start();
    bool overlays = false;
    while (!overlays && clock.elapsed() < 20000) {
        if (!xdotool({"key", "ctrl+shift+super+2"})) return false;
        overlays = pumpUntil([&] { return app.showsAnOverlay(); }, 1000);
    }
    if (!overlays) return false;
    pump(300);
    // No area: the selection is left at once.
    if (area.isNull()) return xdotool({"key", "Escape"});
    return test::dragOver(area);
}

// Goes on by hand when the automatic run finds the terminal does not scroll, scrolls it to its end in steps
// that leave the frames overlapping, and clicks Done on the status panel, which ends the run well before
// it would end on its own, four seconds after the page last moved.
std::string scrollByHand(const Application& app, const Terminal& terminal, int scale) {
    if (!pumpUntil([&] { return !app.windows("^Kestrapix$").isEmpty(); }, 60000)) return "no alert";
    pump(500);
    // The default button only dismisses the alert; the other one goes on by hand.
    if (!xdotool({"windowactivate", "--sync", app.windows("^Kestrapix$").front()}) ||
        !xdotool({"key", "--clearmodifiers", "Tab", "space"}))
        return "the alert took no keys";
    const QString title = "^Scroll the page yourself$";
    if (!pumpUntil([&] { return !app.windows(title).isEmpty(); }, 5000)) return "no run by hand";
    pump(1000);
    // Each click waits out the polls that see the picture change and then hold still.
    if (!terminal.wheel(5, (lines - visibleLines) / terminal.linesPerClick + 1, 300)) return "no scrolling";
    const QStringList panels = app.windows(title);
    if (panels.isEmpty()) return "the run ended before Done";
    // Done is centred at the panel's foot: 28 points tall, 12 above the bottom.
    const QRect panel = Terminal::clientArea(panels.front().toUInt());
    const QPoint done(panel.center().x(), panel.bottom() - (12 + 14) * scale);
    if (!xdotool({"mousemove", QString::number(done.x()), QString::number(done.y()), "click", "1"}))
        return "no click";
    if (!pumpUntil([&] { return app.windows(title).isEmpty(); }, 2500))
        return QStringLiteral("Done at %1,%2 of the panel at %3,%4 %5x%6 did not end the run")
            .arg(done.x())
            .arg(done.y())
            .arg(panel.x())
            .arg(panel.y())
            .arg(panel.width())
            .arg(panel.height())
            .toStdString();
    return {};
}

// The first row of `view` (between its borders, above its last `leftOut` rows) that differs from the rows
// of `stitched` from `top` on, `stitched` read `shift` columns to the right; -1 when none does.
int firstDifference(const QImage& view, const QImage& stitched, int top, int leftOut, int shift = 0) {
    constexpr int border = 2;
    const int first = std::max(0, -shift), last = std::min(view.width(), stitched.width() - shift);
    for (int y = border; y < view.height() - border - leftOut; ++y) {
        if (top + y >= stitched.height()) return y;
        const auto* a = reinterpret_cast<const QRgb*>(view.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(stitched.constScanLine(top + y));
        for (int x = first; x < last; ++x)
            if (a[x] != b[x + shift]) return y;
    }
    return -1;
}

} // namespace

// Every line comes out once and in order, scrolled by the application and by hand, at scale 1 and 2: each
// screenful the terminal shows, from the first line to the last, lies in the stitched image where its
// first line belongs.
TEST(TerminalEndToEnd, theScrollbackOfShortLinesIsCapturedWhole) {
    // The hot key works before the terminal shows: an early press the application has not yet grabbed
    // would type into the terminal, which then jumps to its end.
    auto start = [](const QString& scale) {
        auto app = std::make_unique<Application>(scale);
        const bool ready = app->process.waitForStarted() && pressAndDrag(*app, QRect()) &&
                           pumpUntil([&] { return !app->showsAnOverlay(); }, 10000);
        return ready ? std::move(app) : nullptr;
    };
    for (const Scrolling scrolling : {Scrolling::automatic, Scrolling::manual}) {
        SCOPED_TRACE(scrolling == Scrolling::automatic ? "scrolled by the application" : "scrolled by hand");
        auto app = start("1");
        ASSERT_TRUE(app) << "the selection never showed";

        Terminal terminal(scrolling);
        ASSERT_FALSE(terminal.window.isEmpty()) << "the terminal did not show";
        ASSERT_EQ(terminal.area.height(), visibleLines * lineRows + 4);

        // The screenfuls the capture must reproduce, from the top of the scrollback to its end.
        ASSERT_TRUE(terminal.toTheStart());
        std::vector<std::pair<int, QImage>> views; // the first line shown, and the view
        for (int first = 1;; first += visibleLines) {
            const int last = std::min(first, lines + 1 - visibleLines + 1);
            views.emplace_back(last, terminal.shot());
            if (last != first) break;
            ASSERT_TRUE(terminal.wheel(5, visibleLines / terminal.linesPerClick));
        }

        for (const QString scale : {"1", "2"}) {
            SCOPED_TRACE("scale " + scale.toStdString());
            if (!app) app = start(scale);
            ASSERT_TRUE(app) << "the selection never showed";
            ASSERT_TRUE(terminal.toTheStart());
            const QRect aboveThePrompt(0, 0, terminal.area.width(), terminal.area.height() - lineRows);
            ASSERT_EQ(terminal.shot().copy(aboveThePrompt), views.front().second.copy(aboveThePrompt));

            ASSERT_TRUE(pressAndDrag(*app, terminal.area)) << "the selection never showed";
            if (scrolling == Scrolling::manual) {
                ASSERT_EQ(scrollByHand(*app, terminal, scale.toInt()), "");
            }
            ASSERT_TRUE(pumpUntil([&] { return !app->windows("^Screenshot 2").isEmpty(); }, 120000))
                << "no editor opened";
            pump(500);
            const QString editor = app->windows("^Screenshot 2").front();
            ASSERT_TRUE(xdotool({"windowactivate", "--sync", editor}) &&
                        xdotool({"key", "--clearmodifiers", "ctrl+s"}));
            ASSERT_TRUE(pumpUntil([&] { return !app->screenshots().isEmpty(); }, 10000))
                << "the editor did not save";
            pump(300);
            const QImage stitched = QImage(QDir(app->home.shots).filePath(app->screenshots().front()))
                                        .convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(stitched.height(), (lines + 1 - visibleLines) * lineRows + terminal.area.height());
            // At scale 2 the dragged area's edges fall on whole points, a pixel off the window's own.
            int shift = 0;
            for (const int s : {0, 1, -1})
                if (firstDifference(views.front().second, stitched, 0, 0, s) == -1) shift = s;
            for (const auto& [first, view] : views) {
                SCOPED_TRACE("the view from line " + std::to_string(first));
                // The prompt's line holds the cursor, drawn hollow or filled as the focus goes.
                const int leftOut = first + visibleLines > lines ? lineRows : 0;
                EXPECT_EQ(firstDifference(view, stitched, (first - 1) * lineRows, leftOut, shift), -1);
            }
            app.reset();
        }
    }
}

} // namespace kp
