#pragma once
// Screen recording in a Wayland session is whatever the Screenshot portal answers: granted once it gave a
// picture, refused when the user said no. While the desktop's access dialog is open there is no answer,
// and the probe waits for it.

#include "KPPlatform/PermissionProbe.h"
#include "KPWayland/ScreenshotPortal.h"

#include <memory>

namespace kp {

class PortalPermissionProbe final : public PermissionProbe {
public:
    explicit PortalPermissionProbe(std::shared_ptr<ScreenshotPortal> portal) : portal_(std::move(portal)) {}

    Task<bool> captureProbe() override;
    bool hasDisplayServerAccess() override { return true; }
    // No record of the desktop's own says more than the portal's answer.
    bool preflightScreenCapture() override { return false; }
    // The probe's own request is the prompt: the desktop asks, if it asks at all, while it waits.
    bool requestScreenCapture() override { return false; }
    // Scroll input needs the RemoteDesktop portal, which this backend does not use yet.
    bool isAccessibilityTrusted(bool) override { return false; }
    bool refusedByUser() override { return portal_->lastAnswer() == ScreenshotPortal::Answer::refused; }
    std::optional<QString> refusalAdvice() override;
    std::optional<QString> unansweredAdvice() override;

private:
    std::shared_ptr<ScreenshotPortal> portal_;
};

} // namespace kp
