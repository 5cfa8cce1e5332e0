#pragma once
// The interactive area selection as the application shell uses it, so that tests can answer in its place.

#include "KPCapture/CaptureService.h"
#include "KPCapture/DesktopScreens.h"
#include "KPCaptureUI/AreaSelectionController.h"
#include "KPPlatform/Task.h"

#include <memory>

namespace kp {

class AreaSelector {
public:
    virtual ~AreaSelector() = default;
    virtual Task<AreaSelectionController::Outcome> selectRegion() = 0;
};

// The overlays on every display of `screens`, frozen through `captureService`.
std::unique_ptr<AreaSelector> makeAreaSelector(CaptureService& captureService,
                                               std::unique_ptr<DesktopScreens> screens);

} // namespace kp
