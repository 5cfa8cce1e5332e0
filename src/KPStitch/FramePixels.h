#pragma once

#include "KPStitch/FrameView.h"

#include <QImage>

namespace kp {

// A QImage made readable as a FrameView. The image's own pixels are shared when the engine can read their
// layout directly (RGBA or BGRA, opaque or premultiplied); any other format is converted once to
// premultiplied RGBA and the copy is held here. The view stays valid as long as this object lives.
class FramePixels {
public:
    FramePixels() = default;
    explicit FramePixels(const QImage& image);

    [[nodiscard]] const FrameView& view() const { return view_; }
    [[nodiscard]] const QImage& image() const { return image_; }

private:
    QImage image_;
    FrameView view_;
};

} // namespace kp
