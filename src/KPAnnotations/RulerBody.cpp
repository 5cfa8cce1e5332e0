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
    // The label's plate on either side, and as far again for the shift that keeps it in the image. The
    // length in pixels has the most digits whatever the unit.
    const QSizeF text = TextRenderer::measure(measurement(PixelScale(1)), style.fontSize);
    const double w = text.width() + 2 * plateMarginX, h = text.height() + 2 * plateMarginY;
    return bounds().outsetBy(ImagePx(2 * style.strokeWidth + tickLength(style) + 0.1 * style.fontSize + w +
                                     h + std::max(w, h) + 4));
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

QRectF RulerBody::labelPlate(QSizeF textSize, const AnnotationStyle& style, const ImageRect& within) const {
    const double dx = end.x.value - start.x.value, dy = end.y.value - start.y.value;
    const double len = std::max(std::hypot(dx, dy), 1e-9);
    const double nx = -dy / len, ny = dx / len;
    const double w = textSize.width() + 2 * plateMarginX, h = textSize.height() + 2 * plateMarginY;
    // The plate keeps clear of the line and its ticks: its centre lies as far out along the normal as the
    // plate reaches back towards the line in that direction, plus the tick and a small gap. A plate as
    // wide as the label beside an upright ruler would otherwise lie across it.
    const double reach = std::abs(nx) * w / 2 + std::abs(ny) * h / 2;
    const double push = tickLength(style) + 0.1 * style.fontSize + reach;
    const double mx = (start.x.value + end.x.value) / 2, my = (start.y.value + end.y.value) / 2;
    const auto at = [&](double side) {
        return QRectF(mx + side * push * nx - w / 2, my + side * push * ny - h / 2, w, h);
    };
    // Below a ruler drawn from left to right, above one drawn from right to left; on the other side where
    // that would leave the image (a ruler along its edge), and held inside it where neither side fits.
    const QRectF image = within.toQRectF();
    if (image.isEmpty()) return at(1);
    const auto inside = [&](const QRectF& r) {
        const QRectF in = r.intersected(image);
        return in.width() * in.height();
    };
    QRectF chosen = at(1);
    if (!image.contains(chosen)) {
        const QRectF other = at(-1);
        if (image.contains(other) || inside(other) > inside(chosen)) chosen = other;
    }
    if (chosen.width() <= image.width())
        chosen.moveLeft(std::clamp(chosen.left(), image.left(), image.right() - chosen.width()));
    if (chosen.height() <= image.height())
        chosen.moveTop(std::clamp(chosen.top(), image.top(), image.bottom() - chosen.height()));
    return chosen;
}

void RulerBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const {
    const double dx = end.x.value - start.x.value, dy = end.y.value - start.y.value;
    const double len = std::hypot(dx, dy);
    if (!(len > 0.5)) return; // too short to show a direction, a tick or a label

    // A measurement is always drawn solid, whatever the style's dash.
    QPen pen = Draw::standardPen(style);
    Draw::setDashInPixels(pen, {});

    const double nx = -dy / len, ny = dx / len;
    const double tick = tickLength(style);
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
    const QRectF box = labelPlate(QSizeF(text.width, text.height()), style, render.imageBounds);
    const double ox = box.x() + plateMarginX, oy = box.y() + plateMarginY;
    QPainterPath plate;
    plate.addRoundedRect(box, 4, 4);
    painter.fillPath(
        plate, QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp(0.65 * style.opacity, 0.0, 1.0))));
    painter.restore();
    text.draw(painter, QPointF(ox, oy));
}

} // namespace kp
