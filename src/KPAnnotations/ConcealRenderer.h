#pragma once

#include "KPAnnotations/ConcealBody.h"
#include "KPImaging/RasterImage.h"

#include <QImage>

#include <optional>

namespace kp {

// The concealing pixels of one conceal annotation, to be drawn over rect (whole pixels, inside the
// base image), the image scaled to fill it. Normally the image is exactly rect's size; only when not
// even that could be allocated is it a single opaque pixel.
struct ConcealPatch {
    RasterImage image;
    ImageRect rect;
};

namespace ConcealRenderer {

// The two filters a patch runs; tests replace them to reach the failure path.
struct Filters {
    QImage (*pixellate)(const QImage& source, int blockSize);
    QImage (*blur)(const QImage& source, double sigma);
};
[[nodiscard]] const Filters& standardFilters();

// Pixel blocks of max(2, intensity) for pixelate and textOnly (the editor asks for textOnly patches
// only over the text regions it finds inside the area), a Gaussian blur of radius max(1, intensity)
// for blur, the area's average colour, fully opaque, for solid. None when the area lies outside the
// image. Concealment fails closed: when a filter cannot run, the patch is the opaque average colour
// (else mid gray), never the area's own pixels.
[[nodiscard]] std::optional<ConcealPatch> patch(const ConcealBody& body, const RasterImage& base,
                                                const Filters& filters = standardFilters());

// An opaque patch of the crop's average colour, mid gray when there is none.
[[nodiscard]] ConcealPatch solidPatch(const RasterImage& crop, const ImageRect& area);

// The crop's average colour with alpha 1: the mean of its stored (premultiplied) components, so that
// transparent pixels darken it; none for an empty crop.
[[nodiscard]] std::optional<RGBAColor> averageColor(const QImage& crop);

// The whole pixels of rect inside bounds: the intersection made integral outward, clipped again.
[[nodiscard]] ImageRect integralArea(const ImageRect& rect, const ImageRect& bounds);

} // namespace ConcealRenderer
} // namespace kp
