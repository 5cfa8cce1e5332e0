/*
 * Prepares views that only draw, and paints annotations by opening a painter on the view and
 * handing the rest to its OverlayPlan.
 */
#include "KPEditorUI/OverlayDrawing.h"

#include "KPEditorUI/OverlayPlan.h"

#include <QPainter>
#include <QWidget>

namespace kp::OverlayDrawing {

void makeDrawingOnly(QWidget& view) {
    view.setAttribute(Qt::WA_TransparentForMouseEvents);
    view.setAttribute(Qt::WA_NoSystemBackground);
    view.setFocusPolicy(Qt::NoFocus);
}

void drawAnnotations(QWidget& view, OverlayPlan& plan, const QRegion& dirty, const CanvasTransform& transform,
                     const OrderedAnnotations& annotations, const std::optional<RasterImage>& baseImage,
                     PixelScale pixelScale, const std::unordered_set<AnnotationID>& skipping) {
    // Qt lets a widget be painted on only during its paint event, so this belongs inside
    // paintEvent.
    QPainter painter;
    if (!painter.begin(&view)) return;
    plan.draw(painter, transform, annotations, baseImage, pixelScale, skipping, dirty);
}

} // namespace kp::OverlayDrawing
