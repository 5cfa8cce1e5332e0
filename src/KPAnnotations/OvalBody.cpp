/*
 * Edits, hit-tests and paints an ellipse described by its enclosing box. Edits and moves build a
 * new body from a changed box. Hit testing tries the handles first, then the filled interior, then
 * a band around the outline.
 */
#include "KPAnnotations/OvalBody.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kp {

static_assert(AnnotationBody<OvalBody>);

std::vector<Handle> OvalBody::handles(const AnnotationStyle&) const {
    return Draw::cornerHandles(rect);
}

OvalBody OvalBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    return OvalBody(applyBoxEdit(rect, edit));
}

OvalBody OvalBody::translated(const ImageVector& v) const {
    return OvalBody(rect.offsetBy(v));
}

std::optional<HitResult> OvalBody::hitTest(ImagePoint p, ImagePx tolerance,
                                           const AnnotationStyle& style) const {
    if (const auto role = hitHandle(p, tolerance, style)) return HitResult::handle(*role);
    const double w = rect.width().value, h = rect.height().value;
    // A degenerate axis keeps a tiny radius, so the normalised radius stays finite.
    const double rx = std::max(w / 2, 0.001), ry = std::max(h / 2, 0.001);
    const double cx = rect.minX().value + w / 2, cy = rect.minY().value + h / 2;
    const double nx = (p.x.value - cx) / rx, ny = (p.y.value - cy) / ry;
    // Distance from the centre in units of the radii: 0 at the centre, 1 on the outline.
    const double r = std::sqrt(nx * nx + ny * ny);
    // The interior reaches 5% past the outline: 52.5 pixels for a radius of 50.
    if (style.fill != FillMode::none && r <= 1.05) return HitResult::body();
    // Dividing by the smaller radius converts pixels to normalised units. For radius 50, tolerance
    // 4 and stroke 2 the band is 0.1, so distances from 45 to 55 hit. On a long ellipse it is
    // wider along the long axis.
    const double band = (tolerance.value + 0.5 * style.strokeWidth) / std::min(rx, ry);
    if (std::abs(r - 1) <= std::max(band, 0.04)) return HitResult::body();
    return std::nullopt;
}

void OvalBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    painter.save();
    painter.setBrush(Draw::fillBrush(style)); // filled first, then stroked
    painter.setPen(Draw::standardPen(style));
    painter.drawEllipse(rect.toQRectF().normalized());
    painter.restore();
}

} // namespace kp
