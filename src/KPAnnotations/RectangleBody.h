#pragma once

#include "KPAnnotations/AnnotationBody.h"

namespace kp {

// A box, optionally with rounded corners and a fill.
struct RectangleBody : AnnotationBodyDefaults<RectangleBody> {
    static constexpr AnnotationKind kind = AnnotationKind::rectangle;

    ImageRect rect;          // as stored, not normalised
    double cornerRadius = 0; // 0 or less draws square corners

    RectangleBody() = default;
    RectangleBody(ImageRect rect, double cornerRadius) : rect(rect), cornerRadius(cornerRadius) {}

    [[nodiscard]] ImageRect bounds() const { return rect; }
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] RectangleBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    [[nodiscard]] RectangleBody translated(const ImageVector& v) const;
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    // The radius actually drawn: never more than half the box's width or height, so the corners of a
    // small box meet in a stadium or a circle instead of overlapping.
    [[nodiscard]] double drawnCornerRadius() const;

    friend bool operator==(const RectangleBody&, const RectangleBody&) = default;
};

} // namespace kp
