// A page of 20 frames as a scrolling capture on Wayland reads them, phase by phase: the Screenshot
// portal's call (from the request to its answer), reading and decoding the file it hands over, converting
// and cutting the area out of the desktop's picture, and the stitch step. The page is a window of this
// program, rows of noise scrolled by a fixed step before each frame, so that every step really stitches.
// It runs inside a Wayland session as the session's user: bench/KPWayland/run-frames-bench.
#include "KPStitch/GrayFrame.h"
#include "KPStitch/StitchSession.h"
#include "KPWayland/PortalRequest.h"
#include "KPWayland/WaylandScreens.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

constexpr int frames = 20, width = 800, height = 900, step = 300;
constexpr QPoint placed(100, 100);

QImage noisePage() {
    QImage page(width, height + step * frames, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < page.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return page;
}

void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QScrollArea window;
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(noisePage()));
    window.setWidget(label);
    window.setFrameShape(QFrame::NoFrame);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setFixedSize(width, height);
    window.setWindowTitle(QStringLiteral("Frames Bench Page"));
    window.show();
    settle(1000);
    QProcess placing;
    placing.setStandardOutputFile(QProcess::nullDevice());
    placing.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("[title=\"Frames Bench Page\"] move absolute position %1 %2")
                       .arg(placed.x())
                       .arg(placed.y())});
    placing.waitForFinished(5000);
    settle(1000);

    const QRect area(placed, QSize(width, height));
    std::array<std::vector<double>, 4> phases; // portal, read and decode, cut, stitch
    std::unique_ptr<kp::StitchSession> session;
    QElapsedTimer whole;
    whole.start();
    for (int frame = 0; frame < frames; ++frame) {
        window.verticalScrollBar()->setValue(frame * step);
        settle(100); // the compositor shows the new rows
        QElapsedTimer timer;
        timer.start();
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
        call << QString();
        const kp::PortalOutcome answer = kp::waitFor(
            kp::PortalRequest::send(QDBusConnection::sessionBus(), call,
                                    {{QStringLiteral("interactive"), false}}, std::chrono::seconds(20)));
        if (!answer || answer->code != 0) {
            std::fprintf(stderr, "the portal gave no screenshot\n");
            return 1;
        }
        phases[0].push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        const QString path = QUrl(answer->results.value(QStringLiteral("uri")).toString()).toLocalFile();
        QImageReader reader(path);
        QImage desktop = reader.read();
        QFile::remove(path);
        phases[1].push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        desktop = std::move(desktop).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const QImage shot = kp::WaylandScreens::cut(desktop, kp::WaylandScreens::desktopBounds(), area,
                                                    area.size() * window.devicePixelRatio());
        phases[2].push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        if (!session) {
            auto created = kp::StitchSession::create(shot, kp::PixelScale(window.devicePixelRatio()));
            if (!created) return 1;
            session = std::move(*created);
        } else {
            (void)session->add(shot);
        }
        phases[3].push_back(timer.nsecsElapsed() / 1e6);
    }
    const double wall = whole.nsecsElapsed() / 1e6;
    const kp::StitchResult result = session->finish();
    const char* names[] = {"portal call", "file read and decode", "convert and cut", "stitch step"};
    double sum = 0;
    std::printf("%d frames of %dx%d, stepped %d rows: %lld rows stitched in %lld frames\n", frames, width,
                height, step, static_cast<long long>(result.rows), static_cast<long long>(result.frameCount));
    for (std::size_t i = 0; i < phases.size(); ++i) {
        double total = 0;
        for (double v : phases[i])
            total += v;
        sum += total;
        std::printf("%s", fmt::format("  {:<22} median {:7.1f} ms  mean {:7.1f} ms  total {:8.1f} ms\n",
                                      names[i], median(phases[i]), total / frames, total)
                              .c_str());
    }
    std::printf("%s", fmt::format("  {:<22} {:8.1f} ms of {:8.1f} ms wall (the rest: scrolling and 100 ms "
                                  "for the compositor before each frame)\n",
                                  "measured", sum, wall)
                          .c_str());
    return 0;
}
