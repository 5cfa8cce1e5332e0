#pragma once

#include "KPAnnotations/AnnotationBody.h"

namespace kp {

// A shaft from start to end, straight or bent into one quadratic curve, with a filled, notched head at
// the end and, when double-headed, another at the start.
struct ArrowBody : AnnotationBodyDefaults<ArrowBody> {
    static constexpr AnnotationKind kind = AnnotationKind::arrow;
    // The bend handle keeps the curvature within ±maximumBend; the constructor and decoding do not.
    static constexpr double maximumBend = 0.9;

    ImagePoint start; // the tail
    ImagePoint end;   // the tip
    double bend = 0;  // perpendicular offset of the curve's middle ÷ chord length; 0 is straight
    bool doubleHeaded = false;

    ArrowBody() = default;
    ArrowBody(ImagePoint start, ImagePoint end, double bend, bool doubleHeaded)
        : start(start), end(end), bend(bend), doubleHeaded(doubleHeaded) {}

    // The quadratic curve's control point; the chord's middle when straight. With y downward a positive
    // bend bulges to the right of the direction from start to end.
    [[nodiscard]] ImagePoint controlPoint() const;
    // The point at parameter t on the curve (on the chord when straight).
    [[nodiscard]] ImagePoint curvePoint(double t) const;
    // Length of each head for the style: 0.28 of the chord, at least 2.5 and at most 4.5 stroke widths.
    [[nodiscard]] double headLength(const AnnotationStyle& style) const;

    // Spans start, end and the control point.
    [[nodiscard]] ImageRect bounds() const;
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] ArrowBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    [[nodiscard]] ArrowBody translated(const ImageVector& v) const;
    // The curve, walked in 16 straight pieces, within the tolerance plus half the stroke and a fifth
    // of the head.
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const ArrowBody&, const ArrowBody&) = default;
};

} // namespace kp
