#include "KPEditorUI/AnnotationOverlayView.h"

#include "KPEditorUI/OverlayDrawing.h"

#include <QPaintEvent>

namespace kp {

AnnotationOverlayView::AnnotationOverlayView(QWidget* parent) : QWidget(parent) {
    OverlayDrawing::makeDrawingOnly(*this);
}

void AnnotationOverlayView::paintEvent(QPaintEvent* event) {
    if (annotations_.isEmpty()) return;
    std::unordered_set<AnnotationID> skipping;
    if (suppressed_) skipping.insert(*suppressed_);
    OverlayDrawing::drawAnnotations(*this, plan_, event->region(), transform_, annotations_, baseImage_,
                                    pixelScale_, skipping);
}

} // namespace kp
