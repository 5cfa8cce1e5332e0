#include "KPAnnotations/SpotlightBody.h"

#include "KPAnnotations/BoxBodies.h"
#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kp {

static_assert(AnnotationBody<SpotlightBody>);

std::string_view rawValue(SpotlightBody::Shape shape) {
    return shape == SpotlightBody::Shape::ellipse ? "ellipse" : "rectangle";
}

std::string_view label(SpotlightBody::Shape shape) {
    return shape == SpotlightBody::Shape::ellipse ? "Ellipse" : "Rectangle";
}

ImageRect SpotlightBody::dirtyBounds(const AnnotationStyle&) const {
    return rect.outsetBy(ImagePx(8));
}

std::vector<Handle> SpotlightBody::handles(const AnnotationStyle&) const {
    return Draw::cornerHandles(rect);
}

SpotlightBody SpotlightBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    return {applyBoxEdit(rect, edit), shape, dimming};
}

void SpotlightBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const {
    // Without known image bounds, darken far enough around the hole to cover any image it sits on.
    const ImageRect outer = render.imageBounds.width().value > 0 && render.imageBounds.height().value > 0
                                ? render.imageBounds
                                : rect.outsetBy(ImagePx(10'000));

    QPainterPath hole;
    if (shape == Shape::ellipse) {
        hole.addEllipse(rect.toQRectF().normalized());
    } else {
        hole.addRect(rect.toQRectF().normalized());
    }
    QPainterPath dimmed;
    dimmed.setFillRule(Qt::OddEvenFill); // the hole stays clear
    dimmed.addRect(outer.toQRectF());
    dimmed.addPath(hole);

    painter.save();
    painter.fillPath(dimmed, QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp(dimming, 0.0, 1.0))));

    // The outline is half as wide as the stroke but keeps the dash lengths of the full width.
    QPen pen = Draw::standardPen(style);
    pen.setWidthF(std::max(0.5 * style.strokeWidth, 1.0));
    Draw::setDashInPixels(pen, pattern(style.dash, style.strokeWidth));
    painter.strokePath(hole, pen);
    painter.restore();
}

} // namespace kp
