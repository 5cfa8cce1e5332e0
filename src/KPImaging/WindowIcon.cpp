#include "KPImaging/WindowIcon.h"

#include <QGuiApplication>

namespace kp::WindowIcon {

QIcon upTo(const QIcon& icon, int side) {
    QIcon small;
    for (const QSize& size : icon.availableSizes()) {
        if (size.width() > side) continue;
        // At the size itself: the pixmap Qt would hand to the X server for it.
        const QPixmap pixmap = icon.pixmap(size, 1.0);
        if (!pixmap.isNull()) small.addPixmap(pixmap);
    }
    return small.isNull() ? icon : small;
}

QIcon applicationUpTo(int side) {
    return upTo(QGuiApplication::windowIcon(), side);
}

} // namespace kp::WindowIcon
