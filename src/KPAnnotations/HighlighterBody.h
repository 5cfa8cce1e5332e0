#pragma once

#include "KPAnnotations/AnnotationBody.h"

namespace kp {

// A wide translucent marker stroke that darkens what lies under it (multiply). No handles.
struct HighlighterBody : AnnotationBodyDefaults<HighlighterBody> {
    static constexpr AnnotationKind kind = AnnotationKind::highlighter;
    // The marker is this many stroke widths wide.
    static constexpr double widthFactor = 6;
    static constexpr double markerAlpha = 0.38;

    std::vector<ImagePoint> points; // in drawing order; may be empty

    HighlighterBody() = default;
    explicit HighlighterBody(std::vector<ImagePoint> points) : points(std::move(points)) {}

    [[nodiscard]] ImageRect bounds() const;
    // The bounds outset by 4 × strokeWidth: the half width of the marker and its square caps.
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle&) const { return {}; }
    [[nodiscard]] HighlighterBody applying(const HandleEdit&, const AnnotationStyle&) const { return *this; }
    [[nodiscard]] HighlighterBody translated(const ImageVector& v) const;
    // Within the tolerance plus half the marker's width of its polyline; fewer than two points never hit.
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const HighlighterBody&, const HighlighterBody&) = default;
};

} // namespace kp
