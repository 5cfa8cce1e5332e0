#pragma once

#include "KPAnnotations/MagnifierBody.h"
#include "KPImaging/RasterImage.h"

#include <optional>

namespace kp::MagnifierRenderer {

// The source pixels of one magnifier, at their own resolution: the renderer draws image scaled to fill
// rect, clipped to the frame (an ellipse when isCircular).
struct Patch {
    RasterImage image;
    ImageRect rect;
    bool isCircular;
};

// The base image's whole pixels under the body's sourceRect; none when that lies outside the image.
// A source area partly outside is cut to the image and the cut crop still fills the whole frame.
[[nodiscard]] std::optional<Patch> patch(const MagnifierBody& body, const RasterImage& base);

} // namespace kp::MagnifierRenderer
