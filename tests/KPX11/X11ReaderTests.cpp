#include "KPX11/X11Cursor.h"
#include "KPX11/X11ScreenReader.h"

#include "KPImaging/GrayConversion.h"

#include "../KPCapture/Pattern.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>
#include <vector>

namespace kp {
namespace {

using test::PatternWidget;

// Waits until the server shows the pattern window (mapping and painting are asynchronous).
bool waitUntilShown(X11ScreenReader& reader, const PatternWidget& widget) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        auto shot = reader.read(widget.geometry());
        if (shot && shot->convertToFormat(QImage::Format_RGB32) == widget.pattern()) return true;
    }
    return false;
}

struct Case {
    const char* name;
    QRect rect;
    X11ScreenReader::Transport transport;
};

class X11Reader : public ::testing::TestWithParam<Case> {};

TEST_P(X11Reader, ReadsKnownContentPixelForPixel) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session, GetParam().transport);
    PatternWidget widget(GetParam().rect, 3, false);
    widget.show();
    ASSERT_TRUE(waitUntilShown(reader, widget));

    // A shared-memory read makes the shot's gray rows in the same pass, the levels GrayConversion gives the
    // finished shot; the other transport leaves them alone.
    CaptureGrayRows gray;
    gray.pixels.assign(7, 1); // a buffer left from a smaller frame
    auto shot = reader.read(GetParam().rect, &gray);
    ASSERT_TRUE(shot) << shot.error().message().toStdString();
    EXPECT_EQ(shot->format(), QImage::Format_RGBA8888_Premultiplied);
    if (GetParam().transport == X11ScreenReader::Transport::plainGetImage) {
        EXPECT_EQ(gray.rows, 0);
    } else {
        ASSERT_EQ(gray.width, shot->width());
        ASSERT_EQ(gray.rows, shot->height());
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(shot->width()) * shot->height());
        GrayConversion::convertRows(*pixelView(*shot), expected.data(), 0, shot->height());
        EXPECT_EQ(gray.pixels, expected);
    }
    const QImage& expected = widget.pattern();
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb got = shot->pixel(x, y);
            ASSERT_EQ(got, expected.pixel(x, y) | 0xff000000u) << "at " << x << "," << y;
        }
    }

    // Asked for the server's order, a shared-memory read leaves the pixels as they came, with the same
    // gray rows; read as RGBA they are the converted shot's. The other transport converts as before.
    CaptureGrayRows raw;
    raw.serverOrder = true;
    auto unconverted = reader.read(GetParam().rect, &raw);
    ASSERT_TRUE(unconverted) << unconverted.error().message().toStdString();
    if (GetParam().transport == X11ScreenReader::Transport::plainGetImage) {
        EXPECT_TRUE(raw.frame.isNull());
        EXPECT_EQ(*unconverted, *shot);
        return;
    }
    EXPECT_TRUE(unconverted->isNull());
    ASSERT_EQ(raw.frame.size(), shot->size());
    EXPECT_EQ(raw.frame.format(), QImage::Format_RGB32);
    EXPECT_EQ(raw.rows, shot->height());
    EXPECT_EQ(raw.pixels, gray.pixels);
    const auto view = pixelView(raw.frame);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->layout(), PixelLayout::bgrx);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(shot->width()) * 4);
    for (int y = 0; y < shot->height(); ++y) {
        view->copyRowAsRGBA(y, row.data());
        ASSERT_EQ(std::memcmp(row.data(), shot->constScanLine(y), row.size()), 0) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, X11Reader,
    ::testing::Values(Case{"Left", {100, 120, 301, 203}, X11ScreenReader::Transport::automatic},
                      Case{"Right", {2500, 700, 400, 300}, X11ScreenReader::Transport::automatic},
                      Case{"AcrossBoth", {1700, 400, 450, 250}, X11ScreenReader::Transport::automatic},
                      Case{"Tall", {10, 0, 700, 1080}, X11ScreenReader::Transport::automatic},
                      // Many bands of a wide area, several requests in flight at once.
                      Case{"Bands", {40, 0, 3000, 1080}, X11ScreenReader::Transport::automatic},
                      Case{"PlainGetImage", {1800, 30, 333, 777}, X11ScreenReader::Transport::plainGetImage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(X11ReaderEdges, PartsOutsideTheRootWindowAreTransparent) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session);
    EXPECT_TRUE(reader.usesSharedMemory());
    EXPECT_TRUE(reader.supportsRootFormat());
    auto shot = reader.read(QRect(3800, 1050, 100, 60));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->size(), QSize(100, 60));
    EXPECT_EQ(qAlpha(shot->pixel(10, 10)), 255); // on screen
    EXPECT_EQ(shot->pixel(50, 10), 0u);          // right of the screen
    EXPECT_EQ(shot->pixel(10, 40), 0u);          // below the screen
    auto outside = reader.read(QRect(-500, -500, 20, 20));
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->pixel(5, 5), 0u);
}

TEST(X11ReaderEdges, ShotsOutliveTheReaderAndRecycledMemoryIsNotShared) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    QImage kept;
    {
        X11ScreenReader reader(*session);
        PatternWidget widget(QRect(200, 200, 64, 48), 9, false);
        widget.show();
        ASSERT_TRUE(waitUntilShown(reader, widget));
        kept = *reader.read(widget.geometry());
        // Later shots of the same size must not write into the memory `kept` still uses.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(reader.read(QRect(0, 0, 64, 48)));
        EXPECT_EQ(kept.convertToFormat(QImage::Format_RGB32), widget.pattern());
    }
    kept.setPixel(0, 0, 0xff010203u); // still writable memory after the reader is gone
    EXPECT_EQ(kept.pixel(0, 0), 0xff010203u);
}

// A scrolling capture holds a few frames at a time and none in between: the segments it used stay until the
// reads pause, so that the next frames do not land in fresh memory, and then the pool shrinks to its idle
// size.
TEST(X11ReaderEdges, SegmentsOfABurstOfReadsGoOnceTheReadsPause) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    X11ScreenReader reader(*session);
    if (!reader.usesSharedMemory()) GTEST_SKIP() << "no MIT-SHM";
    const auto processEventsFor = [](int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    for (int burst = 0; burst < 2; ++burst) {
        {
            std::vector<QImage> held;
            for (int i = 0; i < 4; ++i)
                held.push_back(*reader.read(QRect(0, 0, 64, 48)));
        }
        processEventsFor(300);
        EXPECT_EQ(reader.freeSegments(), 4u) << "burst " << burst;
    }
    processEventsFor(1500);
    EXPECT_EQ(reader.freeSegments(), 2u);
    ASSERT_TRUE(reader.read(QRect(0, 0, 64, 48))); // a kept segment still reads
}

TEST(X11ReaderEdges, CursorSpriteSitsAtThePointerMinusItsHotSpot) {
    auto session = X11Session::fromApplication();
    ASSERT_TRUE(session);
    auto* c = session->connection();
    xcb_warp_pointer(c, XCB_WINDOW_NONE, session->root(), 0, 0, 0, 0, 640, 480);
    ASSERT_TRUE(session->sync());
    auto sprite = currentCursor(*session);
    ASSERT_TRUE(sprite);
    EXPECT_FALSE(sprite->image.isNull());
    auto pointer = fetchReply(c, xcb_query_pointer(c, session->root()), xcb_query_pointer_reply);
    ASSERT_TRUE(pointer);
    EXPECT_EQ((*pointer)->root_x, 640);
    const QPoint hot = QPoint(640, 480) - sprite->topLeft;
    EXPECT_TRUE(QRect(QPoint(0, 0), sprite->image.size()).contains(hot));

    // Compositing onto a blank shot leaves exactly the sprite's pixels.
    QImage shot(200, 200, QImage::Format_RGBA8888_Premultiplied);
    shot.fill(Qt::transparent);
    const QPoint origin(540, 380);
    compositeCursor(shot, origin, *sprite);
    const QImage expected = sprite->image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QPoint at = sprite->topLeft - origin;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            ASSERT_EQ(shot.pixel(at.x() + x, at.y() + y), expected.pixel(x, y));
        }
    }
}

} // namespace
} // namespace kp
