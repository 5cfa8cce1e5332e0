#include "Kestrapix/ScrollProbe.h"

#include "KPX11/DesktopBridge.h"
#include "KPX11/X11Properties.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"

#include <algorithm>

namespace kp::ScrollProbe {
namespace {

// Root-window pixels to global points by the scale of the display holding the frame's top-left corner;
// none when that corner lies on no display.
std::optional<ScreenRect> boundsInPoints(const DesktopLayout& layout, const QRect& frame) {
    for (const auto& [id, native] : layout.nativeGeometries) {
        if (!native.contains(frame.topLeft())) continue;
        const auto display = layout.topology.display(id);
        if (!display) continue;
        const double s = display->scale().value();
        return ScreenRect(QRectF(display->frame().minX().value + (frame.x() - native.x()) / s,
                                 display->frame().minY().value + (frame.y() - native.y()) / s,
                                 frame.width() / s, frame.height() / s));
    }
    return std::nullopt;
}

} // namespace

std::vector<Window> desktopWindows() {
    std::vector<Window> windows;
    const auto session = X11Session::fromApplication();
    if (!session) return windows;
    const DesktopLayout layout = DesktopBridge::currentLayout();
    for (const X11WindowInfo& info : X11Windows::onScreen(*session)) {
        Window window;
        window.isOrdinary = info.isOrdinary;
        window.pid = info.pid;
        // WM_CLASS holds the instance and the class name, each ending in a zero byte; the class names
        // the application as people know it.
        if (const auto names = X11Properties::readLatin1(*session, info.id, "WM_CLASS")) {
            QStringList parts = names->split(QChar(u'\0'), Qt::SkipEmptyParts);
            std::reverse(parts.begin(), parts.end());
            window.ownerNames = parts;
        }
        window.bounds = boundsInPoints(layout, info.frame);
        windows.push_back(std::move(window));
    }
    return windows;
}

} // namespace kp::ScrollProbe
