#include "KPAnnotations/RulerBody.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"
#include "KPAnnotations/TextRenderer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <string>

namespace kp {

static_assert(AnnotationBody<RulerBody>);

std::string_view rawValue(RulerBody::Unit unit) {
    return unit == RulerBody::Unit::points ? "points" : "pixels";
}
std::string_view label(RulerBody::Unit unit) {
    return unit == RulerBody::Unit::points ? "Points" : "Pixels";
}
std::string_view suffix(RulerBody::Unit unit) {
    return unit == RulerBody::Unit::points ? "pt" : "px";
}

ImageRect RulerBody::bounds() const {
    return ImageRect(start, end);
}

ImageRect RulerBody::dirtyBounds(const AnnotationStyle& style) const {
    return bounds().outsetBy(ImagePx(2 * style.strokeWidth + style.fontSize + 16));
}

std::vector<Handle> RulerBody::handles(const AnnotationStyle&) const {
    return {{HandleRole::endpoint(true), start}, {HandleRole::endpoint(false), end}};
}

RulerBody RulerBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    const auto [s, e] = applyEndpointEdit(start, end, edit);
    return {s, e, unit};
}

RulerBody RulerBody::translated(const ImageVector& v) const {
    return {start + v, end + v, unit};
}

std::optional<HitResult> RulerBody::hitTest(ImagePoint p, ImagePx tolerance,
                                            const AnnotationStyle& style) const {
    if (const auto role = hitHandle(p, tolerance, style)) return HitResult::handle(*role);
    if (Draw::distance(p, start, end) <= tolerance.value + 0.5 * style.strokeWidth) return HitResult::body();
    return std::nullopt;
}

QString RulerBody::measurement(PixelScale scale) const {
    double length = start.distance(end).value;
    if (unit == Unit::points) length /= scale.value();
    // std::llround rounds halves away from zero; std::to_string of an integer ignores the locale.
    const std::string text = std::to_string(std::llround(length)) + " " + std::string(suffix(unit));
    return QString::fromStdString(text);
}

void RulerBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const {
    const double dx = end.x.value - start.x.value, dy = end.y.value - start.y.value;
    const double len = std::hypot(dx, dy);
    if (!(len > 0.5)) return; // too short to show a direction, a tick or a label

    // A measurement is always drawn solid, whatever the style's dash.
    QPen pen = Draw::standardPen(style);
    Draw::setDashInPixels(pen, {});

    const double nx = -dy / len, ny = dx / len;
    const double tick = std::max(2.5 * style.strokeWidth, 6.0);
    const double sx = start.x.value, sy = start.y.value, ex = end.x.value, ey = end.y.value;
    QPainterPath path;
    path.moveTo(sx, sy);
    path.lineTo(ex, ey);
    path.moveTo(sx - tick * nx, sy - tick * ny);
    path.lineTo(sx + tick * nx, sy + tick * ny);
    path.moveTo(ex - tick * nx, ey - tick * ny);
    path.lineTo(ex + tick * nx, ey + tick * ny);

    painter.save();
    painter.strokePath(path, pen);

    const float opacity = static_cast<float>(std::clamp(style.opacity, 0.0, 1.0));
    const TextLine text = TextRenderer::line(measurement(render.pixelScale), style.fontSize,
                                             QColor::fromRgbF(1, 1, 1, opacity));
    // The label box is centred on the midpoint pushed out along the normal, past the ticks: below a
    // ruler drawn from left to right, above one drawn from right to left.
    const double push = 0.6 * style.fontSize + tick;
    const double ox = (sx + ex) / 2 + push * nx - text.width / 2;
    const double oy = (sy + ey) / 2 + push * ny - text.height() / 2;
    QPainterPath plate;
    plate.addRoundedRect(QRectF(ox - 6, oy - 3, text.width + 12, text.height() + 6), 4, 4);
    painter.fillPath(
        plate, QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp(0.65 * style.opacity, 0.0, 1.0))));
    painter.restore();
    text.draw(painter, QPointF(ox, oy));
}

} // namespace kp
