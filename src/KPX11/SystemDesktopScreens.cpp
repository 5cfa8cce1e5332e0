#include "KPX11/SystemDesktopScreens.h"

#include "KPX11/DesktopBridge.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace kp {

DisplayTopology SystemDesktopScreens::currentTopology() {
    return DesktopBridge::currentTopology();
}

std::optional<OverlayScreen> SystemDesktopScreens::screen(const DisplaySnapshot& display) {
    QScreen* s = DesktopBridge::screen(display);
    if (!s) return std::nullopt;
    return OverlayScreen{s, s->geometry()};
}

std::optional<QPointF> SystemDesktopScreens::pointerPosition() {
    // On X11 this asks the server (a QueryPointer round trip), so it is where the pointer is now, not
    // where Qt last saw it move over one of our windows.
    if (QGuiApplication::screens().isEmpty()) return std::nullopt;
    return QPointF(QCursor::pos());
}

} // namespace kp
