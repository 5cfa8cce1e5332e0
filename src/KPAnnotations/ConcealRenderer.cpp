#include "KPAnnotations/ConcealRenderer.h"

#include "KPAnnotations/ConcealFilters.h"

#include <algorithm>
#include <cmath>

namespace kp::ConcealRenderer {

namespace {

// The largest block or radius passed on: larger ones conceal the same as the whole area at once.
constexpr double largestIntensity = 1 << 24;

// A lower limit that a NaN intensity also falls back to; infinities stop at largestIntensity.
double atLeast(double lower, double intensity) {
    return intensity >= lower ? std::min(intensity, largestIntensity) : lower;
}

} // namespace

const Filters& standardFilters() {
    static const Filters filters{&ConcealFilters::pixellate, &ConcealFilters::gaussianBlur};
    return filters;
}

ImageRect integralArea(const ImageRect& rect, const ImageRect& bounds) {
    return rect.intersection(bounds).integralOutward().intersection(bounds);
}

std::optional<RGBAColor> averageColor(const QImage& crop) {
    const auto mean = ConcealFilters::average(crop);
    if (!mean) return std::nullopt;
    return RGBAColor{mean->r / 255.0, mean->g / 255.0, mean->b / 255.0, 1};
}

ConcealPatch solidPatch(const RasterImage& crop, const ImageRect& area) {
    const QColor fill = averageColor(crop.qImage()).value_or(RGBAColor{0.5, 0.5, 0.5, 1}).toQColor();
    QImage pixels(crop.qImage().size(), QImage::Format_RGBA8888_Premultiplied);
    // Without memory for the whole area, one pixel of the colour, stretched over it, hides it as well.
    if (pixels.isNull()) pixels = QImage(1, 1, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(fill);
    pixels.setColorSpace(crop.qImage().colorSpace());
    return {RasterImage(std::move(pixels), crop.pixelScale()), area};
}

std::optional<ConcealPatch> patch(const ConcealBody& body, const RasterImage& base, const Filters& filters) {
    const ImageRect area = integralArea(body.rect, base.bounds());
    if (!(area.width() > 0.0) || !(area.height() > 0.0)) return std::nullopt;
    const auto crop = base.cropped(area);
    if (!crop) return std::nullopt;

    QImage concealed;
    switch (body.mode) {
    case ConcealMode::pixelate:
    case ConcealMode::textOnly:
        concealed =
            filters.pixellate(crop->qImage(), static_cast<int>(std::lround(atLeast(2, body.intensity))));
        break;
    case ConcealMode::blur:
        concealed = filters.blur(crop->qImage(), atLeast(1, body.intensity));
        break;
    case ConcealMode::solid:
        return solidPatch(*crop, area);
    }
    // A filter that gives nothing, or pixels of another size, must not leave the area showing.
    if (concealed.isNull() || concealed.size() != crop->qImage().size()) return solidPatch(*crop, area);
    return ConcealPatch{RasterImage(std::move(concealed), crop->pixelScale()), area};
}

} // namespace kp::ConcealRenderer
