/*
 * Implements the arrow: its curve geometry, editing by handles, hit testing and painting. The
 * stored state is the two ends, a relative bend and the double-headed flag; the control point,
 * points on the curve and head length are derived again on each call. Editing inverts the formula
 * that places the control point, so the two must change together. Painting stops the shaft inside
 * the heads and then fills the heads over it.
 */
#include "KPAnnotations/ArrowBody.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kp {

static_assert(AnnotationBody<ArrowBody>);

namespace {

constexpr int hitSteps = 16;
constexpr double headHalfAngle = 0.42; // radians
constexpr double notchDepth = 0.72;    // of the head length
constexpr double shaftInset = 0.55;    // of the head length: the shaft stops inside the head

ImagePoint mix(ImagePoint a, ImagePoint b, double t) {
    return {a.x.value + t * (b.x.value - a.x.value), a.y.value + t * (b.y.value - a.y.value)};
}

} // namespace

ImagePoint ArrowBody::controlPoint() const {
    const double dx = end.x.value - start.x.value, dy = end.y.value - start.y.value;
    const ImagePoint mid = mix(start, end, 0.5);
    // Without a chord there is no perpendicular to bend along, so a zero-length arrow counts as
    // straight here.
    if (bend == 0 || !(std::hypot(dx, dy) > 0)) return mid;
    // (-dy, dx) is the chord turned a quarter, with the chord's length, so bend scales with the
    // arrow. The factor 2 is there because the curve's middle lies halfway between the chord's
    // middle and the control point. From (0,0) to (100,0) with bend 0.25 the control point is
    // (50,50) and the curve's middle (50,25), an offset of 0.25 chords.
    return {mid.x.value - 2 * bend * dy, mid.y.value + 2 * bend * dx};
}

ImagePoint ArrowBody::curvePoint(double t) const {
    if (bend == 0) return mix(start, end, t);
    const ImagePoint c = controlPoint();
    const double u = 1 - t;
    return {u * u * start.x.value + 2 * u * t * c.x.value + t * t * end.x.value,
            u * u * start.y.value + 2 * u * t * c.y.value + t * t * end.y.value};
}

double ArrowBody::headLength(const AnnotationStyle& style) const {
    const double len = start.distance(end).value;
    const double w = style.strokeWidth;
    // The upper limit is applied last. With width 4, a chord of 100 gives 28, cut to 18, while a
    // chord of 20 gives 5.6, raised to 10.
    return std::min(std::max(0.28 * len, 2.5 * w), 4.5 * w);
}

ImageRect ArrowBody::bounds() const {
    // A quadratic curve stays inside the triangle of its ends and control point, so this box holds
    // the whole curve, though it can be larger than the curve needs.
    const ImagePoint c = controlPoint();
    const double minX = std::min({start.x.value, end.x.value, c.x.value});
    const double minY = std::min({start.y.value, end.y.value, c.y.value});
    const double maxX = std::max({start.x.value, end.x.value, c.x.value});
    const double maxY = std::max({start.y.value, end.y.value, c.y.value});
    return ImageRect(minX, minY, maxX - minX, maxY - minY);
}

ImageRect ArrowBody::dirtyBounds(const AnnotationStyle& style) const {
    return bounds().outsetBy(ImagePx(2 * style.strokeWidth + headLength(style)));
}

std::vector<Handle> ArrowBody::handles(const AnnotationStyle&) const {
    // The bend handle sits on the curve itself, not at the control point, which lies twice as far
    // from the chord.
    return {{HandleRole::endpoint(true), start},
            {HandleRole::endpoint(false), end},
            {HandleRole::bend(), curvePoint(0.5)}};
}

ArrowBody ArrowBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    if (edit.role.asEndpoint()) {
        const auto [s, e] = applyEndpointEdit(start, end, edit);
        // The bend is kept as a ratio, so the curve's bulge grows and shrinks with the chord while
        // an end is dragged.
        return {s, e, bend, doubleHeaded};
    }
    if (!edit.role.isBend()) return *this;
    const double dx = end.x.value - start.x.value, dy = end.y.value - start.y.value;
    const double len = std::hypot(dx, dy);
    if (!(len > 0)) return {start, end, 0, doubleHeaded};
    const ImagePoint mid = mix(start, end, 0.5);
    // Projects the drag onto the chord's perpendicular, so movement along the chord has no effect.
    // For the chord (0,0) to (100,0), a drag to (70,25) gives offset 25 and bend 0.25.
    const double offset =
        ((edit.location.x.value - mid.x.value) * -dy + (edit.location.y.value - mid.y.value) * dx) / len;
    return {start, end, std::clamp(offset / len, -maximumBend, maximumBend), doubleHeaded};
}

ArrowBody ArrowBody::translated(const ImageVector& v) const {
    return {start + v, end + v, bend, doubleHeaded};
}

std::optional<HitResult> ArrowBody::hitTest(ImagePoint p, ImagePx tolerance,
                                            const AnnotationStyle& style) const {
    // Handles come first because they lie on the curve and would otherwise be reported as body
    // hits.
    if (const auto role = hitHandle(p, tolerance, style)) return HitResult::handle(*role);
    const double reach = tolerance.value + 0.5 * style.strokeWidth + 0.2 * headLength(style);
    ImagePoint previous = start;
    for (int i = 1; i <= hitSteps; ++i) {
        const ImagePoint next = curvePoint(static_cast<double>(i) / hitSteps);
        if (Draw::distance(p, previous, next) <= reach) return HitResult::body();
        previous = next;
    }
    return std::nullopt;
}

void ArrowBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    const double len = start.distance(end).value;
    const double head = headLength(style);
    const QColor color = Draw::colorWithAlpha(style.color, style.color.a * style.opacity);

    // The shaft is always solid, whatever the style's dash.
    QPen pen = Draw::standardPen(style);
    Draw::setDashInPixels(pen, {});

    // Turns the inset from pixels into a curve parameter: head 18 on a chord of 100 ends the shaft
    // at about 0.90. The floor of 1 on the length avoids dividing by zero, and the clamps keep
    // very short arrows within 0 to 1.
    const double tEnd = std::max(0.0, 1 - shaftInset * head / std::max(1.0, len));
    const double tStart = doubleHeaded ? std::min(1.0, shaftInset * head / std::max(1.0, len)) : 0.0;
    QPainterPath shaft;
    shaft.moveTo(doubleHeaded ? curvePoint(tStart).toQPointF() : start.toQPointF());
    if (bend != 0) {
        shaft.quadTo(controlPoint().toQPointF(), curvePoint(tEnd).toQPointF());
    } else {
        shaft.lineTo(curvePoint(tEnd).toQPointF());
    }

    // A head at tip pointing away from q.
    auto headPath = [head](ImagePoint tip, ImagePoint q) {
        const double theta = std::atan2(tip.y.value - q.y.value, tip.x.value - q.x.value);
        const double x = tip.x.value, y = tip.y.value;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(x, y);
        path.lineTo(x - head * std::cos(theta - headHalfAngle), y - head * std::sin(theta - headHalfAngle));
        path.lineTo(x - notchDepth * head * std::cos(theta), y - notchDepth * head * std::sin(theta));
        path.lineTo(x - head * std::cos(theta + headHalfAngle), y - head * std::sin(theta + headHalfAngle));
        path.closeSubpath();
        return path;
    };

    painter.save();
    painter.strokePath(shaft, pen);
    // The head is aimed from a point slightly back along the curve, so on a bent arrow it follows
    // the curve near the tip rather than the chord.
    painter.fillPath(headPath(end, curvePoint(0.92)), color);
    if (doubleHeaded) painter.fillPath(headPath(start, curvePoint(0.08)), color);
    painter.restore();
}

} // namespace kp
