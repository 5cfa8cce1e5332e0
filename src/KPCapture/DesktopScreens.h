#pragma once
// What the area selection needs to know of the desktop: the displays, where on the window system each
// one's overlay goes, and where the pointer is. The application hands in the desktop's own answer; tests
// hand in a screen list.

#include "KPGeometry/DisplaySnapshot.h"
#include "KPGeometry/DisplayTopology.h"
#include "KPImaging/RasterImage.h"

#include <QPointF>
#include <QRect>

#include <optional>

class QScreen;
class QWidget;

namespace kp {

// A place for one overlay: the screen's rectangle in Qt's global logical coordinates, and the screen itself
// where Qt has one.
struct OverlayScreen {
    QScreen* screen = nullptr;
    QRect geometry;
    // Where the window system grants a keyboard grab only once the window is on screen (an X server and
    // its unmanaged windows), the overlay keeps asking for a short while.
    bool grabsKeyboardWhenShown = false;
    // Where a program cannot place its own windows (Wayland), the overlay covers its screen as a
    // full-screen window instead.
    bool showsFullScreen = false;
};

class DesktopScreens {
public:
    virtual ~DesktopScreens() = default;
    [[nodiscard]] virtual DisplayTopology currentTopology() = 0;
    // None when the display has no screen of the window system (it went away).
    [[nodiscard]] virtual std::optional<OverlayScreen> screen(const DisplaySnapshot& display) = 0;
    // The pointer in the same global logical coordinates as the overlay screens; none when it cannot be read.
    [[nodiscard]] virtual std::optional<QPointF> pointerPosition() = 0;
    // Lays `picture`, darkened as black of opacity `dimming` (0 to 255) over it darkens it, into the overlay
    // `window` just shown, at once and from memory the window system already holds, ahead of the window's
    // own first paint, which draws the same pixels. False where the desktop cannot: the paint is then the
    // first frame.
    virtual bool showDimmedAhead(QWidget& window, const RasterImage& picture, int dimming) {
        (void)window;
        (void)picture;
        (void)dimming;
        return false;
    }
};

} // namespace kp
