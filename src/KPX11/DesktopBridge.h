#pragma once
// Between the program's own screen geometry and the desktop: the display topology from the X server's
// RandR monitors and Qt's screens, the screen of a display, the pointer location, and the conversions
// between the window system's y-up global coordinates and the program's y-down screen space.
//
// The y-up "window-system" space is Qt's global space mirrored about the bottom edge of the primary screen
// (origin at the primary screen's bottom-left, y upward); QPointF and QRectF carry its values.

#include "KPGeometry/DisplayTopology.h"
#include "KPGeometry/ScreenPoint.h"
#include "KPGeometry/ScreenRect.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class QScreen;

namespace kp {

// One screen of the window system's list.
struct ScreenInfo {
    std::uint32_t displayID = 0;
    std::optional<std::string> uuid;
    QRectF geometry;  // Qt's global logical coordinates, y downward
    double scale = 1; // device pixels per point
    std::string localizedName;
};

// The topology together with where each display sits in root-window pixels, from one look at the server.
struct DesktopLayout {
    DisplayTopology topology;
    std::vector<std::pair<std::uint32_t, QRect>> nativeGeometries; // by display identifier, topology order

    std::optional<QRect> nativeGeometry(std::uint32_t displayID) const;
};

namespace DesktopBridge {

// Main thread only, like every operation here that reads the desktop.
DisplayTopology currentTopology();
DesktopLayout currentLayout();
// The topology of a screen list whose first screen is the primary one.
DisplayTopology topology(std::span<const ScreenInfo> screens);

// The atom of the screen's RandR monitor name, unique on the X server; 0 off X11.
std::uint32_t displayID(const QScreen* screen);
// A name-based UUID from the monitor's EDID, else from its name; none when no monitor has this identifier.
std::optional<std::string> uuidString(std::uint32_t displayID);
QScreen* screen(const DisplaySnapshot& display);
// The display's rectangle in root-window pixels, where its captures read.
std::optional<QRect> nativeGeometry(std::uint32_t displayID);

ScreenPoint mouseLocation(const DisplayTopology& topology);

QPointF toBottomUp(ScreenPoint point, const DisplayTopology& topology);
QRectF toBottomUp(const ScreenRect& rect, const DisplayTopology& topology);
ScreenPoint toTopDown(QPointF point, const DisplayTopology& topology);
ScreenRect toTopDown(const QRectF& rect, const DisplayTopology& topology);

// Qt's global y-down position or rectangle in the y-up window-system space of a primary screen.
QPointF windowSystemPoint(QPointF qtPoint, const QRectF& primaryGeometry);
QRectF windowSystemRect(const QRectF& qtRect, const QRectF& primaryGeometry);

} // namespace DesktopBridge
} // namespace kp
