#include "KPX11/SystemDesktopScreens.h"

#include "KPX11/DesktopBridge.h"
#include "KPX11/X11FirstFrame.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace kp {

DisplayTopology SystemDesktopScreens::currentTopology() {
    return DesktopBridge::currentTopology();
}

std::optional<OverlayScreen> SystemDesktopScreens::screen(const DisplaySnapshot& display) {
    QScreen* s = DesktopBridge::screen(display);
    if (!s) return std::nullopt;
    return OverlayScreen{s, s->geometry(), true};
}

std::optional<QPointF> SystemDesktopScreens::pointerPosition() {
    // On X11 this asks the server (a QueryPointer round trip), so it is where the pointer is now, not
    // where Qt last saw it move over one of our windows.
    if (QGuiApplication::screens().isEmpty()) return std::nullopt;
    return QPointF(QCursor::pos());
}

bool SystemDesktopScreens::showDimmedAhead(QWidget& window, const RasterImage& picture, int dimming) {
    const auto session = X11Session::fromApplication();
    QWindow* handle = window.windowHandle();
    if (!session || !handle || !window.isVisible()) return false;
    // Only a picture that fills the window pixel for pixel, as the window's own paint then draws it.
    const QSize device = (QSizeF(window.size()) * handle->devicePixelRatio()).toSize();
    if (picture.qImage().size() != device) return false;
    return X11FirstFrame::drawDimmed(*session, static_cast<xcb_window_t>(window.winId()), picture.qImage(),
                                     dimming);
}

} // namespace kp
