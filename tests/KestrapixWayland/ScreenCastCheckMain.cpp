// One input session that shares the screen, as a scrolling capture opens it, run as the GNOME session's
// user (the portal will not serve a caller of another user). It prints, a line each: whether a grant was
// on file, whether the session started and shares a stream, the time 20 frames of a changing screen took
// from either source, how many of them came from the stream and what became of its buffers, where the
// picture of the screen at rest came from, and whether it showed what a later screenshot shows.
//   ScreenCastCheck GRANT_FILE
#include "KPWayland/RemoteDesktopSession.h"
#include "KPWayland/ScreenCastFrames.h"
#include "KPWayland/ScreenshotPortal.h"
#include "KPWayland/WaylandScreens.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int frames = 20;

// Pixels that differ between two pictures of one size, below the shell's top bar (its clock may tick).
qint64 differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 count = 0;
    for (int row = 100; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            count += (p[column] & RGB_MASK) != (q[column] & RGB_MASK);
    }
    return count;
}

// A small window that changes all the time while it ticks: desktops send frames only as the screen changes,
// as it does all through a scrolling capture.
class Ticker final : public QRasterWindow {
public:
    Ticker() {
        resize(160, 160);
        setTitle(QStringLiteral("ticker"));
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            ++tick_;
            update();
        });
        timer_.start(10);
    }
    void stop() { timer_.stop(); }
    // One last change, long after the others.
    void paintOnce() {
        tick_ += 20;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor::fromHsv((tick_ * 7) % 360, 255, 255));
    }

private:
    QTimer timer_;
    int tick_ = 0;
};

// One turn of the event loop between frames, as a scrolling capture has: the portal keeps a picture for
// callers within the same turn.
kp::Task<void> nextTurn() {
    auto sleeping = kp::sleepFor(std::chrono::milliseconds(1));
    (void)co_await sleeping;
}

kp::Task<int> check(QString grantFile) {
    auto session = std::make_shared<kp::RemoteDesktopSession>(QDBusConnection::sessionBus(), grantFile,
                                                              std::chrono::seconds(60), true);
    std::printf("remembered %d\n", session->remembersGrant() ? 1 : 0);
    std::fflush(stdout);
    auto starting = session->start();
    const bool started = co_await starting;
    std::printf("started %d stream %d\n", started ? 1 : 0, session->stream() ? 1 : 0);
    std::fflush(stdout);
    if (!started) co_return 1;

    auto portal = std::make_shared<kp::ScreenshotPortal>();
    kp::ScreenCastFrames source(session, portal);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Ticker ticker;
    ticker.show();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        auto next = portal->desktopImage();
        (void)co_await next;
        co_await nextTurn();
    }
    const double portalMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    int fromStream = 0;
    for (int i = 0; i < frames; ++i) {
        auto next = source.picture(screen);
        const bool got = (co_await next).has_value();
        fromStream += got && source.lastSource() == kp::ScreenCastFrames::Source::stream;
        co_await nextTurn();
    }
    const double streamMs = timer.nsecsElapsed() / 1e6;
    // A screen at rest, after a last change: GNOME 43 may never send the frame of that change.
    ticker.stop();
    auto stopping = kp::sleepFor(std::chrono::milliseconds(300));
    (void)co_await stopping;
    ticker.paintOnce();
    auto resting = kp::sleepFor(std::chrono::milliseconds(300));
    (void)co_await resting;
    std::printf("frames %d stream-ms %.1f screenshot-ms %.1f\n", frames, streamMs, portalMs);
    const auto stream = session->stream();
    std::printf("streamed %d delivered %d refused %llu failed %d\n", fromStream,
                stream && stream->hasDelivered(),
                static_cast<unsigned long long>(stream ? stream->refusedBuffers() : 0),
                stream && stream->hasFailed());

    auto framing = source.picture(screen);
    const std::optional<kp::DesktopFrames::Picture> picture = co_await framing;
    const char* sources[] = {"none", "stream", "still", "screenshots"};
    std::printf("source %s\n", sources[static_cast<int>(source.lastSource())]);
    auto taking = portal->desktopImage();
    const auto desktop = co_await taking;
    if (picture && desktop) {
        const QSize pixels = picture->image.size();
        const QImage fromStream = kp::WaylandScreens::cut(picture->image, picture->bounds, screen, pixels);
        const QImage fromPortal =
            kp::WaylandScreens::cut(*desktop, kp::WaylandScreens::desktopBounds(), screen, pixels);
        std::printf("differing %lld\n", static_cast<long long>(differing(fromStream, fromPortal)));
    }
    std::fflush(stdout);
    session->close();
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    return kp::waitFor(check(QString::fromLocal8Bit(argv[1])));
}
