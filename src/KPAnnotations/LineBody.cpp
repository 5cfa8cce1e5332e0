/*
 * Edits, hit-tests and paints a straight segment between two points. handles labels the two ends
 * with endpoint roles, and applying passes an edit carrying such a role to the shared endpoint
 * rule, which returns both ends.
 */
#include "KPAnnotations/LineBody.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"

#include <QPainter>

namespace kp {

static_assert(AnnotationBody<LineBody>);

ImageRect LineBody::bounds() const {
    return ImageRect(start, end);
}

std::vector<Handle> LineBody::handles(const AnnotationStyle&) const {
    return {{HandleRole::endpoint(true), start}, {HandleRole::endpoint(false), end}};
}

LineBody LineBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    const auto [s, e] = applyEndpointEdit(start, end, edit);
    return {s, e};
}

LineBody LineBody::translated(const ImageVector& v) const {
    return {start + v, end + v};
}

std::optional<HitResult> LineBody::hitTest(ImagePoint p, ImagePx tolerance,
                                           const AnnotationStyle& style) const {
    // Handles are tested first because they sit on the line's own ends, where the body test would
    // otherwise claim the hit.
    if (const auto role = hitHandle(p, tolerance, style)) return HitResult::handle(*role);
    // A line whose ends coincide can still be hit, as the distance is then measured to its start.
    if (Draw::distance(p, start, end) <= tolerance.value + 0.5 * style.strokeWidth) return HitResult::body();
    return std::nullopt;
}

void LineBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    painter.save();
    painter.setPen(Draw::standardPen(style));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(start.toQPointF(), end.toQPointF());
    painter.restore();
}

} // namespace kp
