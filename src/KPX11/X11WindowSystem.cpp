#include "KPX11/X11WindowSystem.h"

#include "KPX11/ClipboardWriter.h"
#include "KPX11/X11FirstFrame.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"

#include <QKeyEvent>
#include <QWidget>

namespace kp::X11WindowSystem {

bool copyImage(const RasterImage& image) {
    return ClipboardWriter::copy(image).has_value();
}

void setTaskbarEntry(QWidget& window, bool shown) {
    const auto session = X11Session::fromApplication();
    if (!session) return;
    X11Windows::setSkipTaskbar(*session, static_cast<xcb_window_t>(window.winId()), !shown);
}

void showFrameAhead(QWidget& window, const QImage& frame) {
    const auto session = X11Session::fromApplication();
    if (!session) return;
    (void)X11FirstFrame::put(*session, static_cast<xcb_window_t>(window.winId()), frame);
}

bool capsLockHeld(const QKeyEvent& key) {
    if (!X11Session::fromApplication()) return false;
    return (key.nativeModifiers() & XCB_MOD_MASK_LOCK) != 0;
}

} // namespace kp::X11WindowSystem
