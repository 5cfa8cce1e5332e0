#include "KPAnnotations/MagnifierRenderer.h"

namespace kp::MagnifierRenderer {

std::optional<Patch> patch(const MagnifierBody& body, const RasterImage& base) {
    // cropped() takes the whole pixels the area touches inside the image, none when there are none.
    auto crop = base.cropped(body.sourceRect());
    if (!crop) return std::nullopt;
    return Patch{std::move(*crop), body.rect, body.isCircular};
}

} // namespace kp::MagnifierRenderer
