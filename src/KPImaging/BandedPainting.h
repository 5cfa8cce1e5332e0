#pragma once
// Painting a large area of the view on several threads. The raster paint engine draws on one thread; a
// view-sized pass over the backing store (a copy, a blend) is bound by what one core can move, and a
// pass that rasterises much is bound by one core's speed. Either finishes sooner split into bands of
// rows, each painted by its own painter on its own thread.

#include <QRect>

#include <cstddef>
#include <functional>
#include <vector>

class QPainter;

namespace kp::BandedPainting {

// How many threads a banded pass uses: the machine's cores, up to a few.
[[nodiscard]] int threads();

// `area` split into about `count` bands of whole rows, top to bottom, none shorter than `minimumRows`
// unless `area` is.
[[nodiscard]] std::vector<QRect> bands(const QRect& area, int count, int minimumRows);

// Calls `draw(band)` for every band, side by side on several threads, and returns when all are done.
void forEachBand(const std::vector<QRect>& bands, const std::function<void(const QRect&)>& draw);

// Calls `job(i)` for every i below `count`, side by side on several threads, and returns when all are
// done.
void forEachJob(std::size_t count, const std::function<void(std::size_t)>& job);

// Paints on what `painter` paints on, band by band on several threads: `draw` gets a painter whose
// origin is where `painter`'s user space has its origin and whose unit is one device pixel, clipped to
// what `painter` may paint and to its band, with nothing else set. False, having drawn nothing, when
// `painter` paints on anything but an image through a transform of whole device pixels.
bool paintInBands(QPainter& painter, int count, const std::function<void(QPainter&)>& draw);

} // namespace kp::BandedPainting
