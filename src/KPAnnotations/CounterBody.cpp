/*
 * Draws a numbered disc and hit-tests it, with one style-derived radius feeding the drawing, the
 * hit test and the dirty area so that they agree, while the selection box keeps a fixed size.
 */
#include "KPAnnotations/CounterBody.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/TextRenderer.h"

#include <QPainter>

#include <algorithm>
#include <string>

namespace kp {

static_assert(AnnotationBody<CounterBody>);

double CounterBody::radius(const AnnotationStyle& style) {
    // Font size 20 gives 18; size 10 would give 9 and is raised to 14.
    return std::max(14.0, 0.9 * style.fontSize);
}

ImageRect CounterBody::bounds() const {
    const double half = boundsSide / 2;
    return ImageRect(center.x.value - half, center.y.value - half, boundsSide, boundsSide);
}

ImageRect CounterBody::dirtyBounds(const AnnotationStyle& style) const {
    const double m = radius(style) + style.strokeWidth + 4;
    return ImageRect(center.x.value - m, center.y.value - m, 2 * m, 2 * m);
}

std::optional<HitResult> CounterBody::hitTest(ImagePoint p, ImagePx tolerance,
                                              const AnnotationStyle& style) const {
    if (p.distance(center).value <= tolerance.value + radius(style)) return HitResult::body();
    return std::nullopt;
}

void CounterBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    const double r = radius(style);
    const QRectF disc(center.x.value - r, center.y.value - r, 2 * r, 2 * r);
    const QColor white = Draw::colorWithAlpha(RGBAColor::white, style.opacity);

    painter.save();
    painter.setPen(Qt::NoPen);
    // Opacity is the whole alpha here; the style colour's own alpha is not multiplied in, as
    // Draw::standardPen does.
    painter.setBrush(Draw::colorWithAlpha(style.color, style.opacity));
    painter.drawEllipse(disc);

    QPen ring(white);
    ring.setWidthF(std::max(2.0, 0.5 * style.strokeWidth));
    ring.setStyle(Qt::SolidLine);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path: inset by 1, a ring of width 2 ends exactly at radius r, and
    // one of width 4 reaches 1 beyond it, which the margin in dirtyBounds covers.
    painter.drawEllipse(disc.adjusted(1, 1, -1, -1));

    // std::to_string of an integer ignores the locale.
    TextRenderer::draw(QString::fromStdString(std::to_string(number)), disc, 1.15 * r, white, painter);
    painter.restore();
}

} // namespace kp
