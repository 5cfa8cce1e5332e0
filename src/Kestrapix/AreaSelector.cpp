/*
 * Puts an AreaSelectionController behind the AreaSelector interface, in one object that also owns
 * the screens the controller works on.
 */
#include "Kestrapix/AreaSelector.h"

namespace kp {
namespace {

class ControllerAreaSelector final : public AreaSelector {
public:
    ControllerAreaSelector(CaptureService& service, std::unique_ptr<DesktopScreens> screens)
        : screens_(std::move(screens)), controller_(service, *screens_) {}
    Task<AreaSelectionController::Outcome> selectRegion() override { return controller_.selectRegion(); }

private:
    // Declared before controller_, which is built from *screens_, so the screens exist first and
    // are destroyed last.
    std::unique_ptr<DesktopScreens> screens_;
    AreaSelectionController controller_;
};

} // namespace

std::unique_ptr<AreaSelector> makeAreaSelector(CaptureService& captureService,
                                               std::unique_ptr<DesktopScreens> screens) {
    return std::make_unique<ControllerAreaSelector>(captureService, std::move(screens));
}

} // namespace kp
