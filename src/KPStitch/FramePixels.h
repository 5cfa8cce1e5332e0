#pragma once

#include "KPImaging/PixelView.h"

#include <QImage>

#include <optional>

namespace kp {

// A QImage made readable as a PixelView. The image's own pixels are shared when the engine can read their
// layout directly (RGBA or BGRA, opaque or premultiplied); any other format is converted once to
// premultiplied RGBA and the copy is held here. The view stays valid as long as this object (or a copy or
// a moved-to object) lives.
class FramePixels {
public:
    // None for an image without pixels or one that cannot be converted.
    [[nodiscard]] static std::optional<FramePixels> from(const QImage& image);

    [[nodiscard]] const PixelView& view() const { return view_; }
    [[nodiscard]] const QImage& image() const { return image_; }

private:
    FramePixels(QImage image, PixelView view) : image_(std::move(image)), view_(view) {}

    QImage image_;
    PixelView view_;
};

} // namespace kp
