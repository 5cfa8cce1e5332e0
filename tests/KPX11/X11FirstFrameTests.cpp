#include "KPCaptureUI/SelectionOverlayWindow.h"
#include "KPX11/X11FirstFrame.h"
#include "KPX11/X11ScreenReader.h"

#include "../KPCapture/Pattern.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

namespace kp {
namespace {

using test::PatternWidget;

// An unmanaged window with no background, so that nothing but the frame drawn into it shows there.
class BareWindow {
public:
    BareWindow(const X11Session& session, const QRect& at)
        : c_(session.connection()), id_(xcb_generate_id(c_)) {
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, session.root(), static_cast<std::int16_t>(at.x()),
                          static_cast<std::int16_t>(at.y()), static_cast<std::uint16_t>(at.width()),
                          static_cast<std::uint16_t>(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, id_);
    }
    ~BareWindow() {
        xcb_destroy_window(c_, id_);
        xcb_flush(c_);
    }
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;
    xcb_window_t id() const { return id_; }

private:
    xcb_connection_t* c_;
    xcb_window_t id_;
};

QImage shown(X11ScreenReader& reader, const QRect& rect) {
    auto shot = reader.read(rect);
    return shot ? shot->convertToFormat(QImage::Format_RGB32) : QImage();
}

// The overlay's own paint of a plain dimmed picture, as the raster engine lays it.
QImage dimmedAsPainted(const QImage& picture) {
    QImage painted(picture.size(), QImage::Format_RGB32);
    QPainter painter(&painted);
    painter.drawImage(0, 0, picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(picture.size())), SelectionOverlayView::dimming());
    return painted;
}

TEST(X11FirstFrame, DrawsTheShotDimmedExactlyAsTheOverlayPaintsIt) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session);
    // Seven times x steps through every byte value in 256 columns, so every level of every channel is dimmed.
    const QRect source(100, 120, 300, 200);
    PatternWidget widget(source, 5, false);
    widget.show();
    QElapsedTimer timer;
    timer.start();
    while (shown(reader, source) != widget.pattern() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(shown(reader, source), widget.pattern());

    auto shot = reader.read(source);
    ASSERT_TRUE(shot);
    const QRect target(700, 500, source.width(), source.height());
    BareWindow window(*session, target);
    ASSERT_TRUE(
        X11FirstFrame::drawDimmed(*session, window.id(), *shot, SelectionOverlayView::dimming().alpha()));
    ASSERT_TRUE(session->sync());
    const QImage drawn = shown(reader, target);
    const QImage expected = dimmedAsPainted(*shot);
    ASSERT_EQ(drawn.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(drawn.pixel(x, y), expected.pixel(x, y)) << "at " << x << "," << y;
    }
}

TEST(X11FirstFrame, DeclinesPicturesTheServerDoesNotHold) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session);
    BareWindow window(*session, QRect(700, 500, 40, 30));
    auto shot = reader.read(QRect(0, 0, 40, 30));
    ASSERT_TRUE(shot);
    QImage copy = shot->copy();
    EXPECT_FALSE(X11FirstFrame::drawDimmed(*session, window.id(), copy, 115));
    EXPECT_FALSE(X11FirstFrame::drawDimmed(*session, window.id(), QImage(), 115));
    // A shot read with plain GetImage replies lives in our own memory only.
    X11ScreenReader plain(*session, X11ScreenReader::Transport::plainGetImage);
    auto plainShot = plain.read(QRect(0, 0, 40, 30));
    ASSERT_TRUE(plainShot);
    EXPECT_FALSE(X11FirstFrame::drawDimmed(*session, window.id(), *plainShot, 115));
    // An image that shares the shot's pixels is the shot, wherever it was handed on to.
    const QImage shared = *shot;
    *shot = QImage();
    EXPECT_TRUE(X11FirstFrame::drawDimmed(*session, window.id(), shared, 115));
    EXPECT_TRUE(session->sync());
}

TEST(X11FirstFrame, PutsAFrameOfManyRequestsPixelForPixel) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session);
    // Wide enough that each request carries a few rows, tall enough for many requests and a short last one.
    const QRect target(300, 100, 1500, 601);
    BareWindow window(*session, target);
    const QImage frame = test::patternImage(target.width(), target.height(), 7);
    ASSERT_TRUE(X11FirstFrame::put(*session, window.id(), frame));
    ASSERT_TRUE(session->sync());
    EXPECT_EQ(shown(reader, target), frame);
    // Any other layout of the same pixels comes out the same.
    ASSERT_TRUE(X11FirstFrame::put(
        *session, window.id(),
        test::patternImage(target.width(), target.height(), 8).convertToFormat(QImage::Format_RGB888)));
    ASSERT_TRUE(session->sync());
    EXPECT_EQ(shown(reader, target), test::patternImage(target.width(), target.height(), 8));
}

} // namespace
} // namespace kp
