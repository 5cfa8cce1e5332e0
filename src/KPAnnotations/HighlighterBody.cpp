/*
 * Measures, hit-tests and paints a marker stroke that runs straight from point to point. The
 * geometry comes from FreehandBody's static helpers, and hitTest and draw both scale the style's
 * width by widthFactor, so the area that responds to the pointer follows the width painted.
 */
#include "KPAnnotations/HighlighterBody.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/FreehandBody.h"

#include <QPainter>
#include <QPainterPath>

namespace kp {

static_assert(AnnotationBody<HighlighterBody>);

ImageRect HighlighterBody::bounds() const {
    return FreehandBody::boundingBox(points);
}

ImageRect HighlighterBody::dirtyBounds(const AnnotationStyle& style) const {
    return bounds().outsetBy(ImagePx(4 * style.strokeWidth));
}

HighlighterBody HighlighterBody::translated(const ImageVector& v) const {
    return HighlighterBody(translatedPoints(points, v));
}

std::optional<HitResult> HighlighterBody::hitTest(ImagePoint p, ImagePx tolerance,
                                                  const AnnotationStyle& style) const {
    // With stroke width 4 the marker is 24 wide, so the reach is 12 plus the tolerance.
    const double reach = tolerance.value + 0.5 * widthFactor * style.strokeWidth;
    if (points.size() >= 2 && FreehandBody::polylineReaches(points, p, reach)) return HitResult::body();
    return std::nullopt;
}

void HighlighterBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    if (points.empty()) return;
    QPainterPath path;
    path.moveTo(points[0].toQPointF());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].toQPointF());
    // The colour's own alpha takes no part; the style's dash does not apply.
    QPen pen(Draw::colorWithAlpha(style.color, markerAlpha * style.opacity));
    pen.setWidthF(widthFactor * style.strokeWidth);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.save();
    // The multiply mode is set between save and restore so that it does not carry over to whatever
    // is painted next.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    // Stroking the whole path at once keeps a marker that crosses itself from darkening the
    // crossing twice.
    painter.strokePath(path, pen);
    painter.restore();
}

} // namespace kp
