#pragma once
// The displays of a Wayland session as Qt's screens give them, and where each lies in the portal's
// picture of the whole desktop. Wayland gives programs no global identifier of an output: a display is
// known by a number derived from its output name, which stays the same while the output does.

#include "KPCapture/DesktopScreens.h"
#include "KPGeometry/DisplayTopology.h"

#include <QImage>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <optional>

class QScreen;

namespace kp::WaylandScreens {

// Never 0.
std::uint32_t displayID(const QScreen* screen);
QScreen* screen(std::uint32_t displayID);
// How many of the compositor's layout units a point spans on `screen`: 1, unless the compositor lays its
// monitors out in their pixels, where it is the screen's scale.
double layoutUnitsPerPoint(const QScreen* screen);
// The screen in points, at its corner in the layout: where Qt's geometry is in pixels, smaller than it.
QRect pointGeometry(const QScreen* screen);
// A point of the compositor's layout in the displays' frames.
QPointF fromLayout(QPointF layoutPoint);
// Qt's screens, primary first, in points at their place in the layout.
DisplayTopology currentTopology();
// The part of `desktop`, the portal's picture of every screen's united rectangle `desktopBounds` (Qt's
// logical coordinates), that shows `logicalRect`, `wanted` pixels large: the picture's own pixels when
// that is its scale, else resampled to it.
QImage cut(const QImage& desktop, const QRect& desktopBounds, const QRectF& logicalRect, QSize wanted);
// The united rectangle of Qt's screens, in the compositor's layout.
QRect desktopBounds();

} // namespace kp::WaylandScreens

namespace kp {

// The area selection's view of a Wayland desktop: an overlay fills its screen as a full-screen window.
class WaylandDesktopScreens final : public DesktopScreens {
public:
    DisplayTopology currentTopology() override;
    std::optional<OverlayScreen> screen(const DisplaySnapshot& display) override;
    std::optional<QPointF> pointerPosition() override;
};

} // namespace kp
