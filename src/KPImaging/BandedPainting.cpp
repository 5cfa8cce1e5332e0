/*
 * Splits a painting or other job into pieces, runs them on Qt's global thread pool and blocks
 * until they finish. paintInBands finds which pixels of the painter's image may be written, cuts
 * their bounding rectangle with bands and hands each piece to forEachBand. Callbacks run
 * concurrently, so they must not write to shared state without synchronisation.
 */
#include "KPImaging/BandedPainting.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace kp::BandedPainting {

int threads() {
    constexpr int most = 8;
    return std::clamp(QThread::idealThreadCount(), 1, most);
}

std::vector<QRect> bands(const QRect& area, int count, int minimumRows) {
    std::vector<QRect> bands;
    if (area.isEmpty()) return bands;
    // Rounds the share up, so the bands never outnumber a positive count, and the last takes the
    // rows left. With 100 rows, count 8 and minimum 16, the share of 13 becomes 16: six bands of
    // 16 and one of 4.
    const int rows = std::max({1, minimumRows, (area.height() + count - 1) / std::max(1, count)});
    for (int top = area.top(); top <= area.bottom(); top += rows)
        bands.emplace_back(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top));
    return bands;
}

void forEachBand(const std::vector<QRect>& bands, const std::function<void(const QRect&)>& draw) {
    // A single band runs on the calling thread, sparing the hand-over to the pool.
    if (bands.size() == 1) {
        draw(bands.front());
        return;
    }
    QtConcurrent::blockingMap(bands, draw);
}

void forEachJob(std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 1) {
        job(0);
        return;
    }
    std::vector<std::size_t> jobs(count);
    for (std::size_t i = 0; i < count; ++i)
        jobs[i] = i;
    QtConcurrent::blockingMap(jobs, [&job](const std::size_t& i) { job(i); });
}

bool paintInBands(QPainter& painter, int count, const std::function<void(QPainter&)>& draw) {
    QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return false;
    const QTransform transform = painter.deviceTransform();
    // Scaling passes, though it is not handed on to draw; an offset such as 100.5 fails, since
    // origin holds whole pixels.
    if (transform.type() > QTransform::TxScale || transform.dx() != std::round(transform.dx()) ||
        transform.dy() != std::round(transform.dy()))
        return false;
    const auto& target = *static_cast<const QImage*>(device);
    const QPoint origin(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    // In device pixels, as the engine keeps it; none means the whole image.
    QRegion allowed = engine->systemClip();
    if (allowed.isEmpty()) allowed = QRegion(target.rect());
    if (painter.hasClipping()) allowed &= QRegion(painter.clipRegion() * painter.deviceTransform());
    allowed &= target.rect();
    // Nothing visible counts as done, so the caller has no need to paint another way.
    if (allowed.isEmpty()) return true;

    // The painter on the image writes to these same pixels (it detached them when it began), so they
    // are written without detaching them again.
    uchar* const pixels = const_cast<uchar*>(target.constBits());
    const qsizetype stride = target.bytesPerLine();
    forEachBand(bands(allowed.boundingRect(), count, 16), [&](const QRect& band) {
        // Wraps the band's own rows without copying; bands share no row, so the threads write to
        // separate memory.
        QImage rows(pixels + stride * band.top(), target.width(), band.height(), stride, target.format());
        QPainter into(&rows);
        // Set before the translation, so the clip is in the band's own pixels. With origin y 40
        // and band top 64, the shift is -24: y 24 in draw lands on band row 0, image row 64.
        into.setClipRegion((allowed & band).translated(0, -band.top()));
        into.translate(origin.x(), origin.y() - band.top());
        draw(into);
    });
    return true;
}

} // namespace kp::BandedPainting
