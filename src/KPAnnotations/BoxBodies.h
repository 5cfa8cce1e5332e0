#pragma once

// What the box bodies share: moving and hit-testing the conceal, magnifier, spotlight and image-overlay
// bodies, and the dashed guide that marks an area whose pixels the renderer draws.

#include "KPAnnotations/AnnotationBody.h"

#include <array>

namespace kp {

// A body whose whole box, `rect`, is what it is: moving it moves the box, and a point anywhere in the box
// hits it, whatever is drawn inside. A box body derives from BoxBodyDefaults<Itself>.
template <class B> class BoxBodyDefaults : public AnnotationBodyDefaults<B> {
public:
    [[nodiscard]] B translated(const ImageVector& v) const {
        B moved = self();
        moved.rect = moved.rect.offsetBy(v);
        return moved;
    }
    // The handles first, then rect grown by the tolerance (left and top edges inclusive, right and bottom
    // exclusive).
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const {
        if (const auto role = self().hitHandle(p, tolerance, style)) return HitResult::handle(*role);
        if (self().rect.outsetBy(tolerance).contains(p)) return HitResult::body();
        return std::nullopt;
    }

    friend bool operator==(const BoxBodyDefaults&, const BoxBodyDefaults&) = default;

private:
    const B& self() const { return static_cast<const B&>(*this); }
};

} // namespace kp

namespace kp::BoxBodies {

// A 1-pixel white guide at some alpha, dashed.
struct Guide {
    double alpha;
    std::array<double, 2> dash;
};
inline constexpr Guide concealGuide{0.5, {4, 3}};
inline constexpr Guide imageOverlayGuide{0.45, {5, 4}};

void drawGuide(QPainter& painter, const ImageRect& rect, const Guide& guide);

} // namespace kp::BoxBodies
