// The running kestrapix executable on the test X server: "Repeat last area" reads the area selected before
// again, without an overlay; the "Taskbar entry" setting reaches the editor window's EWMH state, also while
// the window is open.
#include "EndToEndTesting.h"

#include "KPX11/X11Properties.h"
#include "KPX11/X11Session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <set>

namespace kp {
namespace {

using test::pump;
using test::pumpUntil;
using test::xdotool;

// A pattern in which every pixel of a row differs from its neighbours, so that an area one pixel off shows.
QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y) % 256));
    return image;
}

class PatternWindow final : public QWidget {
public:
    explicit PatternWindow(QSize size) : image(pattern(size)) {}
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image); }
};

// The application with its captures delivered by `after`.
struct Application : test::RunningApp {
    explicit Application(AfterCapture after, const std::function<void(SettingsStore&)>& configure = {})
        : RunningApp(after, configure) {}
};

// Start-up grabs the keys a while after the process starts and an early press is lost: press `key` each
// second until `done` holds, for at most 20 s.
template <class Done> bool pressUntil(const QString& key, Done done) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (!xdotool({"key", key})) return false;
        if (pumpUntil(done, 1000)) return true;
    }
    return false;
}

QImage saved(const Application& app, const QString& name) {
    return QImage(QDir(app.home.shots).filePath(name)).convertToFormat(QImage::Format_RGB32);
}

TEST(CommandsEndToEnd, repeatLastAreaSavesTheFirstAreaAgainPixelForPixel) {
    const QRect patternGeometry(300, 200, 400, 300);
    PatternWindow window(patternGeometry.size());
    const QPoint probe(10, 10);
    ASSERT_TRUE(test::showOnScreen(window, patternGeometry, patternGeometry.topLeft() + probe,
                                   window.image.pixelColor(probe)));
    const QRect area(350, 250, 200, 120);
    const QImage expected = window.image.copy(area.translated(-patternGeometry.topLeft()));

    test::Child tray;
    ASSERT_TRUE(test::startTray(tray));
    Application app(AfterCapture::saveOnly);
    ASSERT_TRUE(app.child.process.waitForStarted());

    // The first area, dragged on the overlay.
    ASSERT_TRUE(pressUntil("ctrl+shift+2", [&] { return app.showsAnOverlay(); }))
        << "the selection never showed";
    pump(500);
    ASSERT_TRUE(test::dragOver(area));
    ASSERT_TRUE(pumpUntil([&] { return app.screenshots().size() == 1; }, 20000)) << "no first file";
    pump(300);
    const QImage first = saved(app, app.screenshots().front());
    ASSERT_EQ(first, expected);

    // Twice again, each with no overlay to answer: the file appears by itself.
    for (int n = 2; n <= 3; ++n) {
        ASSERT_TRUE(xdotool({"key", "ctrl+shift+super+6"}));
        ASSERT_TRUE(pumpUntil([&] { return app.screenshots().size() == n; }, 20000)) << "no file " << n;
        pump(300);
    }
    const QStringList files = app.screenshots();
    ASSERT_EQ(files.size(), 3);
    for (const QString& file : files)
        EXPECT_EQ(saved(app, file), expected) << file.toStdString();
}

// The window's EWMH states, by name.
std::set<std::string> netWmState(xcb_window_t window) {
    const auto session = X11Session::fromApplication();
    if (!session) return {};
    std::set<std::string> names;
    for (xcb_atom_t atom :
         X11Properties::readAtoms(*session, window, "_NET_WM_STATE").value_or(std::vector<xcb_atom_t>{}))
        names.insert(session->atoms().name(atom));
    return names;
}

bool skipsTaskbarAndPager(xcb_window_t window) {
    const auto states = netWmState(window);
    return states.contains("_NET_WM_STATE_SKIP_TASKBAR") && states.contains("_NET_WM_STATE_SKIP_PAGER");
}

bool listedInTaskbarAndPager(xcb_window_t window) {
    const auto states = netWmState(window);
    return !states.contains("_NET_WM_STATE_SKIP_TASKBAR") && !states.contains("_NET_WM_STATE_SKIP_PAGER");
}

TEST(CommandsEndToEnd, theTaskbarEntrySettingReachesTheEditorWindowAtOnce) {
    Application app(AfterCapture::editor, [](SettingsStore& s) {
        s.setValue(Settings::taskbarEntryMode, TaskbarEntryMode::never);
    });
    ASSERT_TRUE(app.child.process.waitForStarted());
    ASSERT_TRUE(xdotool({"mousemove", "900", "500"}));
    ASSERT_TRUE(pressUntil("ctrl+shift+1", [&] { return !app.windows("^Screenshot 2").isEmpty(); }))
        << "no editor opened";
    const xcb_window_t editor = app.windows("^Screenshot 2").front().toUInt();

    // "Never": out of the taskbar and the switcher from the moment it shows.
    EXPECT_TRUE(pumpUntil([&] { return skipsTaskbarAndPager(editor); }, 5000));
    // The setting changed while the window is open, as the settings window or an edit of the file would.
    app.home.configure(AfterCapture::editor, [](SettingsStore& s) {
        s.setValue(Settings::taskbarEntryMode, TaskbarEntryMode::always);
    });
    EXPECT_TRUE(pumpUntil([&] { return listedInTaskbarAndPager(editor); }, 10000));
    app.home.configure(AfterCapture::editor, [](SettingsStore& s) {
        s.setValue(Settings::taskbarEntryMode, TaskbarEntryMode::never);
    });
    EXPECT_TRUE(pumpUntil([&] { return skipsTaskbarAndPager(editor); }, 10000));
}

} // namespace
} // namespace kp
