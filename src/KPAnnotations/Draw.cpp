/*
 * Turns rectangles into handles, measures distances and makes pens and brushes from an
 * annotation's style. Each result is computed from the arguments alone, with no state kept between
 * calls. standardPen builds on the others: it sets the stroke width before calling
 * setDashInPixels, which divides by that width.
 */
#include "KPAnnotations/Draw.h"

#include <algorithm>
#include <cmath>

namespace kp::Draw {

std::array<Handle, 4> corners(const ImageRect& rect) {
    using C = HandleRole::Corner;
    const ImagePx x = rect.minX(), y = rect.minY();
    const ImagePx x2 = rect.minX() + rect.width(), y2 = rect.minY() + rect.height();
    return {{
        {HandleRole::corner(C::topLeft), ImagePoint(x, y)},
        {HandleRole::corner(C::topRight), ImagePoint(x2, y)},
        {HandleRole::corner(C::bottomLeft), ImagePoint(x, y2)},
        {HandleRole::corner(C::bottomRight), ImagePoint(x2, y2)},
    }};
}

std::vector<Handle> cornerHandles(const ImageRect& rect) {
    const auto four = corners(rect);
    return {four.begin(), four.end()};
}

double cornerRadiusWithin(const ImageRect& rect, double radius) {
    // Half the shorter side, so that opposite arcs can at most meet: a 40 × 10 rectangle limits a
    // radius of 8 to 5.
    const double limit = 0.5 * std::min(std::abs(rect.width().value), std::abs(rect.height().value));
    return std::min(radius, limit);
}

double distance(ImagePoint p, ImagePoint a, ImagePoint b) {
    const double dx = b.x.value - a.x.value, dy = b.y.value - a.y.value;
    const double px = p.x.value - a.x.value, py = p.y.value - a.y.value;
    const double lengthSquared = dx * dx + dy * dy;
    // With both ends at one point, the division below would be by zero.
    if (lengthSquared <= 0) return std::hypot(px, py);
    // The nearest point's place along the segment, held to its ends: from (0, 0) to (10, 0), p =
    // (13, 4) gives 1.3, clamped to 1, and a distance of 5.
    const double t = std::clamp((px * dx + py * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(px - t * dx, py - t * dy);
}

QColor colorWithAlpha(const RGBAColor& color, double alpha) {
    return color.withAlpha(alpha).toQColor();
}

void setDashInPixels(QPen& pen, std::span<const double> pixels) {
    const double width = pen.widthF();
    const bool drawable =
        width > 0 && std::any_of(pixels.begin(), pixels.end(), [](double v) { return v > 0; });
    if (pixels.empty() || !drawable) {
        pen.setStyle(Qt::SolidLine);
        return;
    }
    QList<qreal> units;
    units.reserve(static_cast<qsizetype>(pixels.size()));
    // Qt measures dashes in pen widths: 12 pixels at width 4 become 3 units.
    for (double v : pixels)
        units.append(std::max(v, 0.0) / width);
    if (units.size() % 2 != 0) units.append(units); // Qt wants dash and gap pairs
    pen.setDashPattern(units);
    pen.setDashOffset(0);
}

QPen standardPen(const AnnotationStyle& style) {
    QPen pen(colorWithAlpha(style.color, style.color.a * style.opacity));
    pen.setWidthF(style.strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    const auto dash = pattern(style.dash, style.strokeWidth);
    setDashInPixels(pen, dash);
    return pen;
}

QBrush fillBrush(const AnnotationStyle& style) {
    if (style.fill == FillMode::none) return Qt::NoBrush;
    // The fill mode's alpha stands in for the colour's own, which standardPen multiplies in.
    return colorWithAlpha(style.color, alpha(style.fill) * style.opacity);
}

} // namespace kp::Draw
