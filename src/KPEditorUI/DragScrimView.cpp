#include "KPEditorUI/DragScrimView.h"

#include "KPEditorUI/OverlayDrawing.h"

#include <QPaintEvent>

namespace kp {

DragScrimView::DragScrimView(QWidget* parent) : QWidget(parent) {
    OverlayDrawing::makeDrawingOnly(*this);
}

void DragScrimView::paintEvent(QPaintEvent* event) {
    if (!annotation_) return;
    // The document's annotations with this one in its current form; all but this one are only there
    // for their concealments.
    OrderedAnnotations annotations = concealing_;
    if (annotations[annotation_->id]) {
        annotations.update(*annotation_);
    } else {
        annotations.append(*annotation_);
    }
    std::unordered_set<AnnotationID> skipping;
    for (const Annotation& other : annotations.all()) {
        if (other.id != annotation_->id) skipping.insert(other.id);
    }
    OverlayDrawing::drawAnnotations(*this, plan_, event->region(), transform_, annotations, baseImage_,
                                    pixelScale_, skipping);
}

} // namespace kp
