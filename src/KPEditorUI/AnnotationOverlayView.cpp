/*
 * Hands the annotations, less the suppressed one, to a plan in prepare(), which has to run before
 * paintPrepared() draws from it.
 */
#include "KPEditorUI/AnnotationOverlayView.h"

#include <QPainter>

namespace kp {

int AnnotationOverlayView::prepare() {
    std::unordered_set<AnnotationID> skipping;
    if (suppressed_) skipping.insert(*suppressed_);
    plan_.prepare(annotations_, baseImage_, pixelScale_, skipping);
    return plan_.revision();
}

void AnnotationOverlayView::paintPrepared(QPainter& painter, const QRegion& dirty) const {
    plan_.paint(painter, transform_, dirty);
}

} // namespace kp
