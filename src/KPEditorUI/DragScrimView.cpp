#include "KPEditorUI/DragScrimView.h"

#include <QPainter>

namespace kp {

void DragScrimView::paint(QPainter& painter, const QRegion& dirty) {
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
    painter.save();
    plan_.draw(painter, transform_, annotations, baseImage_, pixelScale_, skipping, dirty);
    painter.restore();
}

} // namespace kp
