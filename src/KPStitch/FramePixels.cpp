#include "KPStitch/FramePixels.h"

namespace kp {

std::optional<FramePixels> FramePixels::from(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    QImage readable = image;
    auto view = pixelView(readable);
    if (!view) {
        readable = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        view = pixelView(readable);
        if (!view) return std::nullopt;
    }
    // A QImage moved or copied keeps its pixel buffer, so the view stays valid in the new object.
    return FramePixels(std::move(readable), *view);
}

} // namespace kp
