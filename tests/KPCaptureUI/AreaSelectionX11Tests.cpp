// The area selection on the test session's two monitors, driven from outside the process the way a user
// would: the pointer and the keyboard go through the X server (xdotool), not through Qt.
#include "KPCaptureUI/AreaSelectionController.h"
#include "KPX11/DesktopBridge.h"
#include "KPX11/SystemDesktopScreens.h"
#include "KPX11/X11CaptureService.h"

#include "../X11TestClients.h"
#include "OverlayTesting.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QWindow>

namespace kp {
namespace {

using test::patternImage;
using test::xdotool;

// Unmanaged, so that it lands exactly where asked.
class PatternWindow final : public QWidget {
public:
    PatternWindow(const QRect& geometry, int seed)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          pattern_(patternImage(geometry.width(), geometry.height(), seed)) {
        // The pattern covers the whole window, so Qt need not clear the background before each
        // paint.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
    }
    const QImage& pattern() const { return pattern_; }
    // `repaint` paints at once instead of queueing an update, so the new pattern is drawn before
    // this returns; the X server may still show it a little later.
    void setSeed(int seed) {
        pattern_ = patternImage(width(), height(), seed);
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, pattern_);
    }

private:
    QImage pattern_;
};

// Waits while keeping this process's Qt events flowing, which the overlays need in order to appear
// and react. The condition is tested before the time limit, so one that already holds succeeds
// without handling any event. Returns false once the limit has passed.
bool runEventsUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The pattern is on screen once a capture of its place reads it back.
bool showAndWait(PatternWindow& window) {
    // A failed capture counts as not there yet and is tried again until the time limit. The
    // pointer is left out because its pixels would spoil the exact comparison, and anything
    // covering the window keeps this from succeeding.
    window.show();
    X11CaptureService service;
    return runEventsUntil([&] {
        auto shot = kp::waitFor(
            service.capture({AreaCapture{ScreenRect(QRectF(window.geometry()))}, CursorPolicy::exclude}));
        return shot && shot->image().qImage().convertToFormat(QImage::Format_RGB32) == window.pattern();
    });
}

class AreaSelectionX11 : public ::testing::Test {
protected:
    void SetUp() override {
        topology = DesktopBridge::currentTopology();
        // Fatal, because the next line reads the second display; a failure here also keeps the
        // test body from running.
        ASSERT_EQ(topology.displays().size(), 2u) << "the test session has two monitors";
        second = topology.displays()[1];
    }
    void TearDown() override {
        // Removes the overlays, then delivers their queued deletions, so that none still covers
        // the screen when the next test starts.
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts a selection and waits until both overlays are on screen with the keyboard taken.
    Task<AreaSelectionController::Outcome> startSelection() {
        auto task = controller->selectRegion();
        EXPECT_TRUE(runEventsUntil([&] {
            // Asked again on every pass, since the overlays appear while events are being handled.
            // A widget has no window handle until its native window exists, hence the null check
            // before asking whether it is exposed.
            const auto windows = controller->windows();
            if (windows.size() != 2) return false;
            for (auto* w : windows) {
                if (!w->windowHandle() || !w->windowHandle()->isExposed()) return false;
            }
            return true;
        }));
        // Let the keyboard grab, tried once the window is viewable, go through.
        runEventsUntil([] { return false; }, 300);
        return task;
    }

    // Input sent through the X server arrives as events, so the task can end only while these are
    // handled. If it is still pending at the time limit, an Escape sent through Qt ends it, so
    // that `waitFor` does not hang; the failed expectation is already on record.
    AreaSelectionController::Outcome finished(Task<AreaSelectionController::Outcome>& task) {
        EXPECT_TRUE(runEventsUntil([&] { return task.isReady(); }));
        if (!task.isReady() && !controller->windows().empty())
            key(controller->windows().front()->overlayView(), Qt::Key_Escape);
        return kp::waitFor(std::move(task));
    }

    static void key(QWidget* w, int k) { test::key(w, k); }

    DisplayTopology topology;
    DisplaySnapshot second;
    X11CaptureService service;
    SystemDesktopScreens screens;
    // Declared after the service and the screens it is built from, so it never outlives them.
    std::unique_ptr<AreaSelectionController> controller =
        std::make_unique<AreaSelectionController>(service, screens);
};

TEST_F(AreaSelectionX11, ADragOnTheSecondMonitorDeliversWhatWasDrawnThere) {
    // 100 pixels in from the second monitor's left edge, so a result that left out the monitor's
    // offset would have the wrong rectangle.
    const QPoint origin(int(second.frame().minX().value) + 100, 100);
    PatternWindow pattern(QRect(origin, QSize(300, 200)), 4);
    ASSERT_TRUE(showAndWait(pattern));
    // A copy from before the pattern changes, since `pattern()` returns a reference to the image
    // that `setSeed` replaces.
    const QImage drawn = pattern.pattern();
    ASSERT_TRUE(xdotool({"mousemove", "10", "10"}));

    auto task = startSelection();
    // What the screen shows after the selection began must not reach the result.
    pattern.setSeed(8);
    QCoreApplication::processEvents();

    // The drag starts 40 right and 30 down inside the pattern and covers 120 by 90, so the
    // expected crop is `drawn.copy(40, 30, 120, 90)`. At scale 1, points and pixels agree.
    const QPoint from = origin + QPoint(40, 30);
    const QPoint to = from + QPoint(120, 90);
    // The press, an intermediate move, the final move and the release are separate steps with
    // pauses between them, so the overlay sees a drag in progress and not one jump.
    ASSERT_TRUE(xdotool({"mousemove",
                         QString::number(from.x()),
                         QString::number(from.y()),
                         "sleep",
                         "0.1",
                         "mousedown",
                         "1",
                         "sleep",
                         "0.1",
                         "mousemove",
                         QString::number(from.x() + 60),
                         QString::number(from.y() + 40),
                         "sleep",
                         "0.1",
                         "mousemove",
                         QString::number(to.x()),
                         QString::number(to.y()),
                         "sleep",
                         "0.1",
                         "mouseup",
                         "1"}));
    auto outcome = finished(task);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message().toStdString();
    // A drag taken for a click or cancelled gives an empty selection without an error, so both
    // layers are checked.
    ASSERT_TRUE(outcome->has_value()) << "the drag was not seen as a selection";
    const auto& selection = **outcome;
    EXPECT_EQ(selection.displayID(), second.displayID());
    EXPECT_EQ(selection.rect(), ScreenRect(from.x(), from.y(), 120, 90));
    EXPECT_EQ(selection.pixelScale(), PixelScale(1));
    EXPECT_EQ(selection.image().qImage().convertToFormat(QImage::Format_RGB32), drawn.copy(40, 30, 120, 90));
    EXPECT_TRUE(controller->windows().empty());
}

TEST_F(AreaSelectionX11, EscapeFromTheKeyboardCancelsWhateverHadTheFocus) {
    QWidget focused;
    focused.setGeometry(200, 200, 300, 200);
    focused.show();
    focused.activateWindow();
    // Another window must really hold the focus first; otherwise the test would not show that
    // Escape reaches the overlay in spite of it.
    ASSERT_TRUE(runEventsUntil([&] { return focused.isActiveWindow(); }));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(int(second.frame().minX().value) + 500), "500"}));
    auto task = startSelection();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    // Checked before `finished`, whose own fallback Escape would give the same empty outcome. Only
    // this wait shows that the key sent through the X server ended the selection.
    const bool ended = runEventsUntil([&] { return task.isReady(); });
    EXPECT_TRUE(ended) << "Escape did not reach the overlay";
    auto outcome = finished(task);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(controller->windows().empty());
}

} // namespace
} // namespace kp
