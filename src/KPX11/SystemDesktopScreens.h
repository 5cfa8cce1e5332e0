#pragma once

#include "KPCapture/DesktopScreens.h"

namespace kp {

// The screens of the running desktop, main thread only.
class SystemDesktopScreens final : public DesktopScreens {
public:
    DisplayTopology currentTopology() override;
    std::optional<OverlayScreen> screen(const DisplaySnapshot& display) override;
    std::optional<QPointF> pointerPosition() override;
    bool showDimmedAhead(QWidget& window, const RasterImage& picture, int dimming) override;
};

} // namespace kp
