#include "KPEditorUI/AnnotationOverlayView.h"

#include "KPEditorUI/OverlayDrawing.h"

#include <QPaintEvent>
#include <QPainter>

namespace kp {

AnnotationOverlayView::AnnotationOverlayView(QWidget* parent) : QWidget(parent) {
    OverlayDrawing::makeDrawingOnly(*this);
}

void AnnotationOverlayView::paintEvent(QPaintEvent* event) {
    if (drawnBeneath_ || annotations_.isEmpty()) return;
    QPainter painter;
    if (!painter.begin(this)) return;
    prepare();
    plan_.paint(painter, transform_, event->region());
}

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
