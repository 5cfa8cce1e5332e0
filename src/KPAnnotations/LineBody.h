/*
 * Declares the model of a straight stroke as a value: its methods are const, so an edit or a move
 * hands back a new line and the caller must keep the result.
 */
#pragma once

#include "KPAnnotations/AnnotationBody.h"

namespace kp {

// A straight stroke between two points.
struct LineBody : AnnotationBodyDefaults<LineBody> {
    static constexpr AnnotationKind kind = AnnotationKind::line;

    ImagePoint start;
    ImagePoint end;

    LineBody() = default;
    LineBody(ImagePoint start, ImagePoint end) : start(start), end(end) {}

    [[nodiscard]] ImageRect bounds() const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] LineBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    [[nodiscard]] LineBody translated(const ImageVector& v) const;
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    // Compares both points in order, so the same segment with start and end swapped counts as
    // different.
    friend bool operator==(const LineBody&, const LineBody&) = default;
};

} // namespace kp
