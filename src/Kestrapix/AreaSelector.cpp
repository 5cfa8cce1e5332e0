#include "Kestrapix/AreaSelector.h"

#include "KPX11/SystemDesktopScreens.h"

namespace kp {
namespace {

class ControllerAreaSelector final : public AreaSelector {
public:
    explicit ControllerAreaSelector(CaptureService& service) : controller_(service, screens_) {}
    Task<AreaSelectionController::Outcome> selectRegion() override { return controller_.selectRegion(); }

private:
    SystemDesktopScreens screens_;
    AreaSelectionController controller_;
};

} // namespace

std::unique_ptr<AreaSelector> makeAreaSelector(CaptureService& captureService) {
    return std::make_unique<ControllerAreaSelector>(captureService);
}

} // namespace kp
