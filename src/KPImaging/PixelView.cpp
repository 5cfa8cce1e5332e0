#include "KPImaging/PixelView.h"

#include <QImage>

#include <bit>
#include <cstring>
#include <limits>

namespace kp {

std::optional<PixelView> PixelView::make(const std::uint8_t* data, int width, int height,
                                         std::ptrdiff_t bytesPerRow, PixelLayout layout) {
    if (data == nullptr || width < 1 || height < 1) return std::nullopt;
    if (bytesPerRow < std::ptrdiff_t{width} * 4) return std::nullopt;
    // Every row's address must be computable without overflow.
    if (bytesPerRow > std::numeric_limits<std::ptrdiff_t>::max() / height) return std::nullopt;
    return PixelView(data, width, height, bytesPerRow, layout);
}

std::optional<PixelView> PixelView::cropped(PixelRect rect) const {
    if (rect.width < 1 || rect.height < 1 || rect.left < 0 || rect.top < 0) return std::nullopt;
    if (rect.left > width_ - rect.width || rect.top > height_ - rect.height) return std::nullopt;
    return PixelView(row(rect.top) + std::ptrdiff_t{rect.left} * 4, rect.width, rect.height, bytesPerRow_,
                     layout_);
}

void PixelView::copyRowAsRGBA(std::int64_t y, std::uint8_t* target) const {
    const std::uint8_t* source = row(y);
    const auto width = static_cast<std::size_t>(width_);
    if (layout_ == PixelLayout::rgba) {
        std::memcpy(target, source, width * 4);
        return;
    }
    // Bytes 0 and 2 trade places, and an opaque pixel's fourth byte becomes 255. Written over whole words so
    // that the compiler vectorises it.
    const std::uint32_t opaque = layout_ == PixelLayout::bgrx ? fourthByteOfWord : 0u;
    for (std::size_t x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, source + 4 * x, 4);
        if constexpr (std::endian::native == std::endian::little)
            pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
        else
            pixel = (pixel & 0x00FF00FFu) | ((pixel >> 16) & 0xFF00u) | ((pixel & 0xFF00u) << 16);
        pixel |= opaque;
        std::memcpy(target + 4 * x, &pixel, 4);
    }
}

namespace {

std::optional<PixelLayout> layoutOf(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return PixelLayout::rgba;
    case QImage::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB words; on a little-endian machine the bytes read B, G, R, A.
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) return PixelLayout::bgra;
        return std::nullopt;
    case QImage::Format_RGB32:
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) return PixelLayout::bgrx;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<PixelView> pixelView(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const auto layout = layoutOf(image.format());
    if (!layout) return std::nullopt;
    // constBits() never detaches, so a shared image is read in place.
    return PixelView::make(image.constBits(), image.width(), image.height(), image.bytesPerLine(), *layout);
}

} // namespace kp
