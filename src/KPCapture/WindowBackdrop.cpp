/*
 * Paints over the pixels of a window shot that no display covers, clipping to that region so that
 * what the displays did show stays untouched.
 */
#include "KPCapture/WindowBackdrop.h"

#include <QPainter>
#include <QRegion>

namespace kp {

void WindowBackdrop::apply(QImage& shot, QPoint origin, const std::vector<QRect>& visible,
                           const std::optional<QImage>& wallpaper) const {
    if (kind == Kind::asCaptured || shot.isNull()) return;
    if (kind == Kind::wallpaper && (!wallpaper || wallpaper->size() != shot.size())) return;
    QRegion outside(QRect(QPoint(), shot.size()));
    // Displays are in root-window pixels, the shot starts at `origin`: with origin x 1900, a
    // display ending at column 1919 covers shot columns 0 to 19.
    for (const QRect& display : visible)
        outside -= display.translated(-origin);
    if (outside.isEmpty()) return;
    QPainter painter(&shot);
    painter.setClipRegion(outside);
    // Source mode replaces pixels; blending a transparent fill over them would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    switch (kind) {
    case Kind::transparent:
        painter.fillRect(shot.rect(), Qt::transparent);
        break;
    case Kind::solid: {
        QColor opaque = colour.isValid() ? colour : QColor(0xC4, 0xC6, 0xC8);
        opaque.setAlpha(255);
        painter.fillRect(shot.rect(), opaque);
        break;
    }
    case Kind::wallpaper:
        painter.drawImage(QPoint(), *wallpaper);
        break;
    case Kind::asCaptured:
        break;
    }
}

} // namespace kp
