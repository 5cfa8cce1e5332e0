#pragma once

// What the box bodies share: the hit test of the conceal, magnifier, spotlight and image-overlay
// bodies, and the dashed guide that marks an area whose pixels the renderer draws.

#include "KPAnnotations/AnnotationBody.h"

#include <array>

namespace kp::BoxBodies {

// The handles first, then rect grown by the tolerance (left and top edges inclusive, right and bottom
// exclusive): the whole box is hit, whatever is drawn inside it.
template <class B>
[[nodiscard]] std::optional<HitResult> hitTest(const B& body, const ImageRect& rect, ImagePoint p,
                                               ImagePx tolerance, const AnnotationStyle& style) {
    if (const auto role = body.hitHandle(p, tolerance, style)) return HitResult::handle(*role);
    if (rect.outsetBy(tolerance).contains(p)) return HitResult::body();
    return std::nullopt;
}

// A 1-pixel white guide at some alpha, dashed.
struct Guide {
    double alpha;
    std::array<double, 2> dash;
};
inline constexpr Guide concealGuide{0.5, {4, 3}};
inline constexpr Guide imageOverlayGuide{0.45, {5, 4}};

void drawGuide(QPainter& painter, const ImageRect& rect, const Guide& guide);

} // namespace kp::BoxBodies
