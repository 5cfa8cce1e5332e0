/*
 * Wraps a bitmap and derives crops, rescaled copies and single pixels from it without changing the
 * source. The constructor brings the bitmap to one four-byte format, which the pixel offsets
 * computed further down depend on. Crops borrow the source's pixels through a QImage whose cleanup
 * frees a heap-held reference to them, while resizing fills a new bitmap. Derived images keep the
 * pixel scale, except in the reduction to 1x.
 */
#include "KPImaging/RasterImage.h"

#include <QPainter>

#include <cmath>
#include <memory>

namespace kp {

namespace {

constexpr QImage::Format rasterFormat = QImage::Format_RGBA8888_Premultiplied;

void releaseSharedImage(void* info) {
    delete static_cast<QImage*>(info);
}

// A QImage over a region of source's pixels that keeps source alive. Read-only: any attempt to
// write through it makes a private copy first.
QImage sharedRegion(const QImage& source, int x, int y, int width, int height) {
    // Widened to qsizetype because offsets can pass the int range: row 40000 at 64000 bytes a row
    // starts at byte 2,560,000,000.
    const uchar* first =
        source.constBits() + static_cast<qsizetype>(y) * source.bytesPerLine() + qsizetype{x} * 4;
    // This copy shares the pixel data by reference count, so the pixels stay allocated until the
    // last copy of region is gone.
    auto keeper = std::make_unique<QImage>(source);
    QImage region(first, width, height, source.bytesPerLine(), rasterFormat, releaseSharedImage,
                  keeper.get());
    if (region.isNull()) return {};
    keeper.release(); // owned by region's cleanup from here on
    region.setColorSpace(source.colorSpace());
    return region;
}

bool isIntegral(double v) {
    return std::floor(v) == v;
}

} // namespace

RasterImage::RasterImage(QImage image, PixelScale pixelScale)
    : image_(image.format() == rasterFormat || image.isNull() ? std::move(image)
                                                              : image.convertToFormat(rasterFormat)),
      pixelScale_(pixelScale) {}

ScreenSize RasterImage::logicalSize() const {
    return {LogicalPt(image_.width() / pixelScale_.value()),
            LogicalPt(image_.height() / pixelScale_.value())};
}

std::optional<QColorSpace> RasterImage::colorSpace() const {
    if (!image_.colorSpace().isValid()) return std::nullopt;
    return image_.colorSpace();
}

std::optional<RasterImage> RasterImage::cropped(const ImageRect& rect) const {
    // Clipping to the bounds keeps the edges within what the int casts below can hold. A rect from
    // x = 1.2 to 3.7 becomes columns 1 to 3, a width of 3.
    const ImageRect c = rect.intersection(bounds()).integralOutward().intersection(bounds());
    if (!(c.width() > 0.0) || !(c.height() > 0.0)) return std::nullopt;
    QImage region = sharedRegion(image_, static_cast<int>(c.minX().value), static_cast<int>(c.minY().value),
                                 static_cast<int>(c.width().value), static_cast<int>(c.height().value));
    if (region.isNull()) return std::nullopt;
    return RasterImage(std::move(region), pixelScale_);
}

std::optional<RasterImage> RasterImage::resized(const ImageSize& size, Interpolation interpolation) const {
    if (image_.isNull() || !std::isfinite(size.width.value) || !std::isfinite(size.height.value))
        return std::nullopt;
    const std::int64_t w = size.pixelWidth();
    const std::int64_t h = size.pixelHeight();
    if (w <= 0 || h <= 0 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }

    QImage result;
    // scaled() only produces whole-pixel sizes, so a width such as 100.5 has to be drawn instead.
    if (interpolation == Interpolation::high && isIntegral(size.width.value) &&
        isIntegral(size.height.value)) {
        // Qt's smooth scaling averages whole areas when shrinking, where drawing would only filter
        // between neighbours; it applies when the drawn rectangle covers whole pixels.
        result = image_.scaled(static_cast<int>(w), static_cast<int>(h), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);
        // Qt may return another format from smooth scaling.
        if (!result.isNull() && result.format() != rasterFormat) result.convertTo(rasterFormat);
    } else {
        result = QImage(static_cast<int>(w), static_cast<int>(h), rasterFormat);
        if (result.isNull()) return std::nullopt;
        // A new QImage's memory is uninitialised, and a fractional size does not fully cover the
        // edge pixels.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        // Edges antialiased: a fractional size partly covers the last row and column.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, interpolation != Interpolation::none);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(0, 0, size.width.value, size.height.value), image_);
    }
    if (result.isNull()) return std::nullopt;
    // The drawn bitmap starts without a colour space.
    result.setColorSpace(image_.colorSpace());
    return RasterImage(std::move(result), pixelScale_);
}

std::optional<RasterImage> RasterImage::downscaledTo1x() const {
    if (!pixelScale_.isRetina()) return *this;
    const double scale = pixelScale_.value();
    auto reduced = resized(ImageSize(image_.width() / scale, image_.height() / scale), Interpolation::high);
    if (!reduced) return std::nullopt;
    // resized() passes on the old scale, so the pixels are wrapped again at scale 1.
    return RasterImage(reduced->qImage(), PixelScale::x1);
}

std::optional<RGBA8> RasterImage::pixelColor(const ImagePoint& p) const {
    // An x of -0.4 truncates to zero and reads column 0, while -1 or the full width gives none.
    const double tx = std::trunc(p.x.value);
    const double ty = std::trunc(p.y.value);
    // Also rejects NaN and infinities.
    if (!(tx >= 0 && ty >= 0 && tx < image_.width() && ty < image_.height())) return std::nullopt;
    const uchar* pixel = image_.constScanLine(static_cast<int>(ty)) + static_cast<qsizetype>(tx) * 4;
    return RGBA8{pixel[0], pixel[1], pixel[2], pixel[3]};
}

} // namespace kp
