#include "KPEditorUI/OverlayDrawing.h"

#include "KPRender/AnnotationRenderer.h"

#include <QPainter>
#include <QWidget>

namespace kp::OverlayDrawing {

void makeDrawingOnly(QWidget& view) {
    view.setAttribute(Qt::WA_TransparentForMouseEvents);
    view.setAttribute(Qt::WA_NoSystemBackground);
    view.setFocusPolicy(Qt::NoFocus);
}

void drawAnnotations(QWidget& view, const CanvasTransform& transform, const OrderedAnnotations& annotations,
                     const std::optional<RasterImage>& baseImage, PixelScale pixelScale,
                     const std::unordered_set<AnnotationID>& skipping) {
    QPainter painter;
    if (!painter.begin(&view)) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform.toQTransform(), true);
    const RenderContext render{pixelScale, false, baseImage ? baseImage->bounds() : ImageRect::zero};
    AnnotationRenderer::draw(annotations, baseImage, painter, render, skipping);
}

} // namespace kp::OverlayDrawing
