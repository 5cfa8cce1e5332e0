#include "KPAnnotations/RectangleBody.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"

#include <QPainter>

namespace kp {

static_assert(AnnotationBody<RectangleBody>);

std::vector<Handle> RectangleBody::handles(const AnnotationStyle&) const {
    return Draw::cornerHandles(rect);
}

RectangleBody RectangleBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    return {applyBoxEdit(rect, edit), cornerRadius};
}

RectangleBody RectangleBody::translated(const ImageVector& v) const {
    return {rect.offsetBy(v), cornerRadius};
}

std::optional<HitResult> RectangleBody::hitTest(ImagePoint p, ImagePx tolerance,
                                                const AnnotationStyle& style) const {
    if (const auto role = hitHandle(p, tolerance, style)) return HitResult::handle(*role);
    if (style.fill != FillMode::none && rect.outsetBy(tolerance).contains(p)) return HitResult::body();
    // A band of half-width c around the outline; a box narrower than 2c has an inner rectangle of
    // negative size, which contains nothing, so its whole outer area hits.
    const ImagePx c(tolerance.value + 0.5 * style.strokeWidth);
    if (rect.outsetBy(c).contains(p) && !rect.insetBy(c).contains(p)) return HitResult::body();
    return std::nullopt;
}

double RectangleBody::drawnCornerRadius() const {
    return Draw::cornerRadiusWithin(rect, cornerRadius);
}

void RectangleBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    const QRectF box = rect.toQRectF().normalized();
    const double radius = drawnCornerRadius();
    painter.save();
    // One call fills (non-zero winding) and then strokes the same outline; the painter's own
    // rectangle calls are much faster than a general path.
    painter.setBrush(Draw::fillBrush(style));
    painter.setPen(Draw::standardPen(style));
    if (radius > 0) {
        painter.drawRoundedRect(box, radius, radius);
    } else {
        painter.drawRect(box);
    }
    painter.restore();
}

} // namespace kp
