/*
 * Outlines a rectangle with a dashed, translucent white line and leaves the painter's state as it
 * was.
 */
#include "KPAnnotations/BoxBodies.h"

#include "KPAnnotations/Draw.h"

#include <QPainter>

namespace kp::BoxBodies {

void drawGuide(QPainter& painter, const ImageRect& rect, const Guide& guide) {
    QPen pen(Draw::colorWithAlpha(RGBAColor::white, guide.alpha));
    pen.setWidthF(1);
    Draw::setDashInPixels(pen, guide.dash);
    painter.save();
    painter.setPen(pen);
    // drawRect also fills with the current brush, which would cover the area.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.toQRectF());
    painter.restore();
}

} // namespace kp::BoxBodies
