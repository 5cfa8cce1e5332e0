#include "KPRender/AnnotationRenderer.h"

#include "KPImaging/BandedPainting.h"
#include "KPRender/RenderPlan.h"

#include <QPainter>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kp {

std::optional<QString> FlattenedImage::notice() const {
    if (textSearchFailures.empty()) return std::nullopt;
    const QString reason = QString::fromStdString(textSearchFailures.front().error.message());
    if (textSearchFailures.size() == 1) {
        return QStringLiteral("The text under a text-only concealment could not be found, so all of its area "
                              "is hidden. %1")
            .arg(reason);
    }
    return QStringLiteral(
               "The text under %1 text-only concealments could not be found, so all of their areas "
               "are hidden. %2")
        .arg(textSearchFailures.size())
        .arg(reason);
}

namespace AnnotationRenderer {

std::vector<TextSearchFailure> draw(const OrderedAnnotations& annotations,
                                    const std::optional<RasterImage>& baseImage, QPainter& painter,
                                    const RenderContext& render,
                                    const std::unordered_set<AnnotationID>& skipping,
                                    const RenderServices& services) {
    const RenderPlan plan(annotations, baseImage, render, skipping, services);
    plan.paint(painter);
    return plan.textSearchFailures();
}

namespace {

// Below this many pixels a pass stays on the calling thread, where starting others would cost more.
constexpr qsizetype smallestParallelPass = qsizetype{1} << 20;
// Each band of a drawing repeats the outlines of what crosses it; fewer, taller bands repeat less.
constexpr int minimumBandRows = 128;

} // namespace

std::expected<FlattenedImage, RenderError> flatten(const ShotDocument& document,
                                                   const RenderServices& services) {
    RasterImage base = document.render();
    if (document.annotations.isEmpty()) return FlattenedImage{std::move(base), {}};

    const QImage& pixels = base.qImage();
    const int width = pixels.width();
    const int height = pixels.height();
    if (width <= 0 || height <= 0) return std::unexpected(RenderError::emptyImage());

    QImage output = services.allocate(width, height);
    if (output.isNull() || output.width() != width || output.height() != height ||
        output.format() != QImage::Format_RGBA8888_Premultiplied) {
        return std::unexpected(RenderError::couldNotAllocate(width, height));
    }
    output.setColorSpace(pixels.colorSpace());
    uchar* const bits = output.bits();
    const qsizetype stride = output.bytesPerLine();
    const bool parallel = services.parallel && qsizetype{width} * height >= smallestParallelPass;
    const int threads = parallel ? BandedPainting::threads() : 1;

    // The raster's rows go into the output on other threads while the plan is made here.
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<QRect> copyBands = BandedPainting::bands(QRect(0, 0, width, height), threads, 1);
    QFuture<void> copied = QtConcurrent::map(copyBands, [&](const QRect& band) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            std::memcpy(bits + y * stride, pixels.constScanLine(y), rowBytes);
    });
    // The copy reads and writes what lives here: it is over before anything here goes, however this ends.
    const auto waitForCopy = qScopeGuard([&] { copied.waitForFinished(); });
    const RenderContext render{base.pixelScale(), true, ImageRect(0.0, 0.0, double(width), double(height))};
    const RenderPlan plan(document.annotations, base, render, {}, services);
    copied.waitForFinished();
    if (plan.error()) return std::unexpected(*plan.error());

    // Each tile is a view of the output's own rows, so nothing is copied back afterwards; so is each
    // band of a tile. The annotations that draw alike in bands are drawn band by band, side by side;
    // the others on the whole tile, each in its turn.
    const int tile = std::max(1, services.tileSize);
    const bool tiled = width > tile || height > tile;
    const std::vector<RenderPlan::Run> runs = plan.runs();
    std::atomic<bool> failed = false;
    for (int top = 0; top < height; top += tile) {
        for (int left = 0; left < width; left += tile) {
            const int w = std::min(tile, width - left);
            const int h = std::min(tile, height - top);
            const auto area = tiled
                                  ? std::optional(ImageRect(double(left), double(top), double(w), double(h)))
                                  : std::nullopt;
            const auto paintRows = [&](const RenderPlan::Run& run, const QRect& band) {
                const int y = top + band.top();
                QImage view(bits + y * stride + qsizetype{left} * 4, w, band.height(), stride,
                            QImage::Format_RGBA8888_Premultiplied);
                QPainter painter;
                if (view.isNull() || !painter.begin(&view)) {
                    failed = true;
                    return;
                }
                painter.setRenderHint(QPainter::Antialiasing);
                painter.translate(-left, -y);
                plan.paint(painter, run, area);
            };
            const auto bands = BandedPainting::bands(QRect(0, 0, w, h), threads, minimumBandRows);
            for (const RenderPlan::Run& run : runs) {
                if (run.inBands) {
                    BandedPainting::forEachBand(bands, [&](const QRect& band) { paintRows(run, band); });
                } else if (threads > 1) {
                    // Annotations that put paint far apart from each other are drawn side by side, each
                    // by a painter on the whole tile: the order of what never meets does not matter.
                    for (const RenderPlan::Run& wave : plan.apart(run)) {
                        std::vector<RenderPlan::Run> items;
                        for (std::size_t i = wave.first; i < wave.first + wave.count; ++i)
                            items.push_back({i, 1, false});
                        // On a worker even alone: Qt splits a large fill made on any other thread
                        // across threads of its own, which costs more waiting than it saves.
                        QtConcurrent::blockingMap(
                            items, [&](const RenderPlan::Run& item) { paintRows(item, QRect(0, 0, w, h)); });
                    }
                } else {
                    paintRows(run, QRect(0, 0, w, h));
                }
            }
            if (failed) return std::unexpected(RenderError::drawingFailed());
        }
    }
    return FlattenedImage{RasterImage(std::move(output), base.pixelScale()), plan.textSearchFailures()};
}

} // namespace AnnotationRenderer
} // namespace kp
