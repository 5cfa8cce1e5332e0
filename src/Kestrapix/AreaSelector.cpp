#include "Kestrapix/AreaSelector.h"

namespace kp {
namespace {

class ControllerAreaSelector final : public AreaSelector {
public:
    explicit ControllerAreaSelector(CaptureService& service) : controller_(service) {}
    Task<AreaSelectionController::Outcome> selectRegion() override { return controller_.selectRegion(); }

private:
    AreaSelectionController controller_;
};

} // namespace

std::unique_ptr<AreaSelector> makeAreaSelector(CaptureService& captureService) {
    return std::make_unique<ControllerAreaSelector>(captureService);
}

} // namespace kp
