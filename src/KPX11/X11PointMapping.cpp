/*
 * Converts points by finding their display in the current layout, then scaling the offset from
 * that display's corner; the layout is read anew on each call.
 */
#include "KPX11/X11PointMapping.h"

#include "KPX11/DesktopBridge.h"

#include <cmath>

namespace kp::X11PointMapping {

std::optional<QPoint> toNative(ScreenPoint point) {
    const DesktopLayout layout = DesktopBridge::currentLayout();
    const auto display = layout.topology.display(point);
    if (!display) return std::nullopt;
    const auto native = layout.nativeGeometry(display->displayID());
    if (!native) return std::nullopt;
    const double s = display->scale().value();
    // At scale 1.5, a point 101 to the right of the display's edge gives 151.5, floored to pixel
    // 151.
    const double x = (point.x.value - display->frame().minX().value) * s;
    const double y = (point.y.value - display->frame().minY().value) * s;
    return native->topLeft() + QPoint(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

std::optional<ScreenPoint> fromNative(QPoint native) {
    const DesktopLayout layout = DesktopBridge::currentLayout();
    for (const auto& [id, geometry] : layout.nativeGeometries) {
        if (!geometry.contains(native)) continue;
        const auto display = layout.topology.display(id);
        if (!display) continue;
        const double s = display->scale().value();
        // The division keeps fractions: pixel 151 at scale 1.5 comes back as 100.67, not the 101
        // it may have come from.
        return ScreenPoint(display->frame().minX().value + (native.x() - geometry.x()) / s,
                           display->frame().minY().value + (native.y() - geometry.y()) / s);
    }
    return std::nullopt;
}

} // namespace kp::X11PointMapping
