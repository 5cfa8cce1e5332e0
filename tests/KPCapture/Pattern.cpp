/*
 * Shows a prepared image unscaled, so captured pixels can be compared with it.
 */
#include "Pattern.h"

#include <QPainter>

namespace kp::test {

PatternWidget::PatternWidget(const QRect& geometry, int seed, bool managed)
    : QWidget(nullptr,
              managed ? Qt::Window : Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
      pattern_(patternImage(geometry.width(), geometry.height(), seed)) {
    // Spares Qt the background erase; the image covers the widget at its requested size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(geometry);
}

void PatternWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, pattern_);
}

} // namespace kp::test
