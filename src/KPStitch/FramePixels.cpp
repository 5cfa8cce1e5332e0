#include "KPStitch/FramePixels.h"

#include <optional>

namespace kp {

namespace {

std::optional<PixelLayout> readableLayout(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return PixelLayout::rgba;
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        // 0xAARRGGBB words; on a little-endian machine the bytes read B, G, R, A.
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) return PixelLayout::bgra;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

FramePixels::FramePixels(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
    auto layout = readableLayout(image.format());
    image_ = image;
    if (!layout) {
        image_ = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (image_.isNull()) return;
        layout = PixelLayout::rgba;
    }
    // constBits() never detaches, so a shared capture is read in place.
    view_ = FrameView{image_.constBits(), image_.width(), image_.height(), image_.bytesPerLine(), *layout};
}

} // namespace kp
