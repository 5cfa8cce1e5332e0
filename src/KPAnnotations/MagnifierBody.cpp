/*
 * Computes the geometry of a magnifier's frame and strokes it. The frame rect drives everything:
 * sourceRect shrinks it about its centre to find the pixels to enlarge, while handles, edits and
 * drawing use it directly.
 */
#include "KPAnnotations/MagnifierBody.h"

#include "KPAnnotations/BoxBodies.h"
#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"

#include <QPainter>
#include <QPainterPath>

namespace kp {

static_assert(AnnotationBody<MagnifierBody>);

// NaN fails the comparison and so takes the minimum too; a zoom of 0.5 becomes 1.1. sourceRect
// divides by this value.
MagnifierBody::MagnifierBody(ImageRect rect, double zoom, bool isCircular)
    : rect(rect), zoom(zoom >= minimumZoom ? zoom : minimumZoom), isCircular(isCircular) {}

// A 100 by 60 frame at (10, 20) with zoom 2 gives a 50 by 30 area at (35, 35).
ImageRect MagnifierBody::sourceRect() const {
    const double x = rect.minX().value, y = rect.minY().value, w = rect.width().value,
                 h = rect.height().value;
    const double sw = w / zoom, sh = h / zoom;
    return ImageRect(x + w / 2 - sw / 2, y + h / 2 - sh / 2, sw, sh);
}

double MagnifierBody::drawnCornerRadius() const {
    return Draw::cornerRadiusWithin(rect, frameCornerRadius);
}

ImageRect MagnifierBody::dirtyBounds(const AnnotationStyle& style) const {
    return rect.outsetBy(ImagePx(2 * style.strokeWidth + 6));
}

std::vector<Handle> MagnifierBody::handles(const AnnotationStyle&) const {
    return Draw::cornerHandles(rect);
}

MagnifierBody MagnifierBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    HandleEdit squared = edit;
    // A circular frame forces the constraint; otherwise the edit's own flag decides.
    squared.constrain = edit.constrain || isCircular;
    // Copying first carries zoom and isCircular over unchanged.
    MagnifierBody result = *this;
    result.rect = applyBoxEdit(rect, squared);
    return result;
}

void MagnifierBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    QPainterPath frame;
    const QRectF box = rect.toQRectF().normalized();
    if (isCircular) {
        frame.addEllipse(box);
    } else {
        const double radius = drawnCornerRadius();
        frame.addRoundedRect(box, radius, radius);
    }
    QPen pen = Draw::standardPen(style);
    Draw::setDashInPixels(pen, {});
    painter.save();
    painter.strokePath(frame, pen);
    painter.restore();
}

} // namespace kp
