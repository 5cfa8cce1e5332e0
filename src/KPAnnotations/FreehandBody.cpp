/*
 * Thins, measures, hit-tests and paints a stroke held as a list of points. curvePoints turns the
 * points into cubic control points; curve builds from them the path that draw strokes and
 * curveBounds measures, while dirtyBounds takes the extent of the control points themselves. Hit
 * testing works on the straight segments between the points instead of the curve. The static
 * helpers and translatedPoints hold no state and take plain point lists, so other point-based
 * bodies can use them too.
 */
#include "KPAnnotations/FreehandBody.h"

#include "KPAnnotations/Draw.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kp {

static_assert(AnnotationBody<FreehandBody>);

namespace {

// Appends the thinned points[first...last] to out, without its last point.
void simplify(std::span<const ImagePoint> points, double epsilon, std::vector<ImagePoint>& out) {
    // The span must not be empty. The recursion keeps to this, since each part it passes on holds
    // at least two points.
    const ImagePoint first = points.front(), last = points.back();
    double largest = -1;
    std::size_t split = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double d = Draw::distance(points[i], first, last);
        // Starting from -1 lets even a distance of 0 choose a split. The split is always an inner
        // point, so both parts are shorter than the input and the recursion ends.
        if (d > largest) largest = d, split = i;
    }
    if (points.size() >= 3 && largest > epsilon) {
        // Both parts contain the split point, but each call leaves out its last point, so it is
        // written once, by the second part. For (0,0), (5,4), (10,0) and epsilon 1, the distance 4
        // splits: the first call writes (0,0), the second (5,4).
        simplify(points.first(split + 1), epsilon, out);
        simplify(points.subspan(split), epsilon, out);
    } else {
        out.push_back(first);
    }
}

} // namespace

std::vector<ImagePoint> FreehandBody::simplified(std::span<const ImagePoint> points, double epsilon) {
    // This early return also keeps an empty list away from simplify.
    if (points.size() < 3) return {points.begin(), points.end()};
    std::vector<ImagePoint> out;
    // Recursion depth grows only with the number of splits, at most once per point: a stroke of one
    // drag has a few thousand points at most.
    simplify(points, epsilon, out);
    // No call writes the end of the stroke, so it is added here, once.
    out.push_back(points.back());
    return out;
}

ImageRect FreehandBody::boundingBox(std::span<const ImagePoint> points) {
    if (points.empty()) return ImageRect::zero;
    // Starting from the first point, not from 0, keeps the image origin out of the box.
    double minX = points[0].x.value, minY = points[0].y.value, maxX = minX, maxY = minY;
    for (const ImagePoint& p : points) {
        minX = std::min(minX, p.x.value), maxX = std::max(maxX, p.x.value);
        minY = std::min(minY, p.y.value), maxY = std::max(maxY, p.y.value);
    }
    return ImageRect(minX, minY, maxX - minX, maxY - minY);
}

bool FreehandBody::polylineReaches(std::span<const ImagePoint> points, ImagePoint p, double reach) {
    // Fewer than two points form no segment and give false, which is why hitTest treats a single
    // point separately.
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (Draw::distance(p, points[i - 1], points[i]) <= reach) return true;
    }
    return false;
}

std::vector<ImagePoint> translatedPoints(std::span<const ImagePoint> points, const ImageVector& v) {
    std::vector<ImagePoint> moved;
    moved.reserve(points.size());
    for (const ImagePoint& p : points)
        moved.push_back(p + v);
    return moved;
}

FreehandBody FreehandBody::translated(const ImageVector& v) const {
    return FreehandBody(translatedPoints(points, v));
}

std::optional<HitResult> FreehandBody::hitTest(ImagePoint p, ImagePx tolerance,
                                               const AnnotationStyle& style) const {
    // The points mark the middle of the stroke, so half its width counts: tolerance 4 and width 6
    // reach 7 pixels.
    const double reach = tolerance.value + 0.5 * style.strokeWidth;
    const bool hit =
        points.size() == 1 ? p.distance(points[0]).value <= reach : polylineReaches(points, p, reach);
    if (hit) return HitResult::body();
    return std::nullopt;
}

std::vector<QPointF> FreehandBody::curvePoints() const {
    const auto n = static_cast<std::ptrdiff_t>(points.size());
    // The index is signed and clamped because the first piece asks for the point before the start
    // and the last for the one past the end; each gets the end point repeated.
    const auto at = [&](std::ptrdiff_t i) {
        return points[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, n - 1))].toQPointF();
    };
    std::vector<QPointF> curve;
    if (n < 3) {
        for (std::ptrdiff_t i = 0; i < n; ++i)
            curve.push_back(at(i));
        return curve;
    }
    // One starting point plus three entries for each of the n - 1 pieces: 4 points give 10
    // entries.
    curve.reserve(static_cast<std::size_t>(3 * n - 2));
    curve.push_back(at(0));
    for (std::ptrdiff_t k = 0; k + 1 < n; ++k) {
        // At an inner point the controls on both sides lie along the line between its neighbours,
        // so the pieces join without a kink. For (0,0), (6,0), (6,6) the first piece has controls
        // (1,0) and (5,-1), the second lying outside the points' own box.
        curve.push_back(at(k) + (at(k + 1) - at(k - 1)) / 6);
        curve.push_back(at(k + 1) - (at(k + 2) - at(k)) / 6);
        curve.push_back(at(k + 1));
    }
    return curve;
}

ImageRect FreehandBody::dirtyBounds(const AnnotationStyle& style) const {
    // Without points curvePoints is empty, and reading curve[0] below would be out of range.
    if (points.empty()) return bounds().outsetBy(ImagePx(2 * style.strokeWidth + 4));
    // Each piece of the curve lies within the hull of its control points, which may lie outside the
    // points themselves where the stroke turns.
    const std::vector<QPointF> curve = curvePoints();
    double minX = curve[0].x(), minY = curve[0].y(), maxX = minX, maxY = minY;
    for (const QPointF& p : curve) {
        minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
    }
    return ImageRect(minX, minY, maxX - minX, maxY - minY).outsetBy(ImagePx(2 * style.strokeWidth + 4));
}

QPainterPath FreehandBody::curve() const {
    QPainterPath path;
    if (points.empty()) return path;
    const std::vector<QPointF> pieces = curvePoints();
    path.moveTo(pieces[0]);
    if (points.size() == 2) {
        path.lineTo(pieces[1]);
    } else {
        // Each step takes two controls and an end point. A single point has no pieces, so its path
        // holds only the moveTo.
        for (std::size_t i = 1; i + 2 < pieces.size(); i += 3)
            path.cubicTo(pieces[i], pieces[i + 1], pieces[i + 2]);
    }
    return path;
}

ImageRect FreehandBody::curveBounds() const {
    if (points.size() < 3) return bounds();
    // QPainterPath::boundingRect finds the cubics' extremes, not the hull of their control points.
    const QRectF r = curve().boundingRect();
    return ImageRect(r.x(), r.y(), r.width(), r.height());
}

void FreehandBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    if (points.empty()) return;
    const QPainterPath path = curve();
    painter.save();
    painter.strokePath(path, Draw::standardPen(style));
    painter.restore();
}

} // namespace kp
