#include "KPEditorUI/ChromeOverlayView.h"

#include "KPEditorUI/CanvasView.h"

#include <QPainter>

namespace kp {

ChromeOverlayView::ChromeOverlayView(CanvasView* canvas) : QWidget(canvas), canvas_(canvas) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ChromeOverlayView::paintEvent(QPaintEvent*) {
    if (!canvas_) return;
    QPainter painter(this);
    canvas_->drawChrome(painter);
}

} // namespace kp
