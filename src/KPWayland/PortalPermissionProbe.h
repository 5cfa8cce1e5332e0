#pragma once
// Screen recording in a Wayland session is whatever the Screenshot portal answers: granted once it gave a
// picture, refused when the user said no. While the desktop's access dialog is open there is no answer,
// and the probe waits for it.

#include "KPPlatform/PermissionProbe.h"
#include "KPWayland/RemoteDesktopSession.h"
#include "KPWayland/ScreenshotPortal.h"

#include <memory>

namespace kp {

class PortalPermissionProbe final : public PermissionProbe {
public:
    // Scroll input is the RemoteDesktop session's; without one, none is ever granted.
    explicit PortalPermissionProbe(std::shared_ptr<ScreenshotPortal> portal,
                                   std::shared_ptr<RemoteDesktopSession> input = nullptr)
        : portal_(std::move(portal)), input_(std::move(input)) {}

    Task<bool> captureProbe() override;
    bool hasDisplayServerAccess() override { return true; }
    // No record of the desktop's own says more than the portal's answer.
    bool preflightScreenCapture() override { return false; }
    // The probe's own request is the prompt: the desktop asks, if it asks at all, while it waits.
    bool requestScreenCapture() override { return false; }
    // Granted while a session is open, or while the desktop's answer to the last one is kept: its dialog
    // is the prompt, shown when a scrolling capture opens a session.
    bool isAccessibilityTrusted(bool) override {
        return input_ && (input_->state() == RemoteDesktopSession::State::active || input_->remembersGrant());
    }
    bool accessibilityRefused() override {
        return input_ && input_->state() == RemoteDesktopSession::State::refused;
    }
    bool refusedByUser() override { return portal_->lastAnswer() == ScreenshotPortal::Answer::refused; }
    std::optional<QString> refusalAdvice() override;
    std::optional<QString> unansweredAdvice() override;

private:
    std::shared_ptr<ScreenshotPortal> portal_;
    std::shared_ptr<RemoteDesktopSession> input_;
};

} // namespace kp
