#pragma once
// What the area selection needs to know of the desktop: the displays, where on the window system each
// one's overlay goes, and where the pointer is. The application hands in the desktop's own answer; tests
// hand in a screen list.

#include "KPGeometry/DisplaySnapshot.h"
#include "KPGeometry/DisplayTopology.h"

#include <QPointF>
#include <QRect>

#include <optional>

class QScreen;

namespace kp {

// A place for one overlay: the screen's rectangle in Qt's global logical coordinates, and the screen itself
// where Qt has one.
struct OverlayScreen {
    QScreen* screen = nullptr;
    QRect geometry;
};

class DesktopScreens {
public:
    virtual ~DesktopScreens() = default;
    [[nodiscard]] virtual DisplayTopology currentTopology() = 0;
    // None when the display has no screen of the window system (it went away).
    [[nodiscard]] virtual std::optional<OverlayScreen> screen(const DisplaySnapshot& display) = 0;
    // The pointer in the same global logical coordinates as the overlay screens; none when it cannot be read.
    [[nodiscard]] virtual std::optional<QPointF> pointerPosition() = 0;
};

} // namespace kp
