/*
 * Forwards the selection's display and screen queries to DesktopBridge, keeping no copy between
 * calls.
 */
#include "KPCaptureUI/DesktopScreens.h"

#include "KPPlatform/DesktopBridge.h"

#include <QScreen>

namespace kp {

DisplayTopology SystemDesktopScreens::currentTopology() {
    return DesktopBridge::currentTopology();
}

std::optional<OverlayScreen> SystemDesktopScreens::screen(const DisplaySnapshot& display) {
    QScreen* s = DesktopBridge::screen(display);
    // Given none, the controller's presentOverlays skips this display.
    if (!s) return std::nullopt;
    return OverlayScreen{s, s->geometry()};
}

} // namespace kp
