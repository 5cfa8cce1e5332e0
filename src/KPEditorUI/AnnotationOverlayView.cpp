#include "KPEditorUI/AnnotationOverlayView.h"

#include "KPEditorUI/OverlayDrawing.h"

namespace kp {

AnnotationOverlayView::AnnotationOverlayView(QWidget* parent) : QWidget(parent) {
    OverlayDrawing::makeDrawingOnly(*this);
}

// The whole content each time: the region Qt asks for plays no part.
void AnnotationOverlayView::paintEvent(QPaintEvent*) {
    if (annotations_.isEmpty()) return;
    std::unordered_set<AnnotationID> skipping;
    if (suppressed_) skipping.insert(*suppressed_);
    OverlayDrawing::drawAnnotations(*this, transform_, annotations_, baseImage_, pixelScale_, skipping);
}

} // namespace kp
