#pragma once

#include "KPAnnotations/AnnotationBody.h"

#include <QPointF>

#include <span>
#include <vector>

class QPainterPath;

namespace kp {

// A pen stroke, drawn as a smooth curve through its points. No handles: edits leave it unchanged.
struct FreehandBody : AnnotationBodyDefaults<FreehandBody> {
    static constexpr AnnotationKind kind = AnnotationKind::freehand;

    std::vector<ImagePoint> points; // in drawing order; may be empty

    FreehandBody() = default;
    explicit FreehandBody(std::vector<ImagePoint> points) : points(std::move(points)) {}

    // Ramer–Douglas–Peucker thinning: the points that keep the stroke within epsilon of its shape.
    // Of several equally distant points the first splits; a distance equal to epsilon does not.
    [[nodiscard]] static std::vector<ImagePoint> simplified(std::span<const ImagePoint> points,
                                                            double epsilon);
    // The zero rectangle for no points; one point gives a zero-size rectangle at it.
    [[nodiscard]] static ImageRect boundingBox(std::span<const ImagePoint> points);
    // Whether some segment between consecutive points passes within reach of p.
    [[nodiscard]] static bool polylineReaches(std::span<const ImagePoint> points, ImagePoint p, double reach);

    [[nodiscard]] ImageRect bounds() const { return boundingBox(points); }
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle&) const { return {}; }
    [[nodiscard]] FreehandBody applying(const HandleEdit&, const AnnotationStyle&) const { return *this; }
    [[nodiscard]] FreehandBody translated(const ImageVector& v) const;
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    // The bounds of the curve drawn, outset by 2 × strokeWidth + 4 on every side.
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    // The tight bounds of the curve drawn, which swings out past the points where the stroke turns
    // sharply: what a selection outline goes round.
    [[nodiscard]] ImageRect curveBounds() const;
    // A uniform Catmull–Rom spline through every point, with the standard stroke.
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const FreehandBody&, const FreehandBody&) = default;

private:
    // The curve as cubic pieces: the first point, then two control points and the end of each piece.
    // Fewer than three points are the points themselves, drawn as they are.
    [[nodiscard]] std::vector<QPointF> curvePoints() const;
    [[nodiscard]] QPainterPath curve() const;
};

// Every point moved by v.
[[nodiscard]] std::vector<ImagePoint> translatedPoints(std::span<const ImagePoint> points,
                                                       const ImageVector& v);

} // namespace kp
