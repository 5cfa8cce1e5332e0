/*
 * Short builders for test input: solid-colour images, the x1 raster and pixel buffer made from
 * them, and points, rectangles and colours from plain numbers.
 */
#pragma once

#include "KPMeasure/PixelBuffer.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace kp::test {

inline QImage filledImage(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

inline RasterImage raster(const QImage& image) {
    return RasterImage(image, PixelScale::x1);
}

inline PixelBuffer bufferOf(const QImage& image) {
    // An empty result becomes an exception, so a caller never dereferences a missing buffer.
    auto buffer = PixelBuffer::make(raster(image));
    if (!buffer) throw std::runtime_error("no pixel buffer");
    return *buffer;
}

inline ImagePoint point(double x, double y) {
    return ImagePoint{ImagePx(x), ImagePx(y)};
}

inline ImageRect rect(double x, double y, double width, double height) {
    return ImageRect{point(x, y), ImageSize{ImagePx(width), ImagePx(height)}};
}

// Channels are cast, not clamped, so pass 0 to 255; 256 would wrap to 0.
inline RGBA8 rgba(int r, int g, int b, int a = 255) {
    return RGBA8{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                 static_cast<std::uint8_t>(a)};
}

} // namespace kp::test
