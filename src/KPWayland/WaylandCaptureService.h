#pragma once
// The capture service of a Wayland session: every shot is cut from the portal's picture of the whole
// desktop, by each screen's place and pixel scale. Windows are not given to programs there.

#include "KPCapture/CaptureService.h"
#include "KPWayland/ScreenshotPortal.h"

#include <memory>

namespace kp {

class WaylandCaptureService final : public CaptureService {
public:
    explicit WaylandCaptureService(std::shared_ptr<ScreenshotPortal> portal) : portal_(std::move(portal)) {}

    Task<CaptureOutcome> capture(CaptureRequest request) override;

private:
    std::shared_ptr<ScreenshotPortal> portal_;
};

} // namespace kp
