#pragma once
// On X11 every client may read the screen and post input: screen recording works when a small read of
// the root window succeeds, and synthetic input when the XTEST extension is present. There is no grant
// to record and no prompt to show.

#include "KPPlatform/PermissionProbe.h"

namespace kp {

class X11PermissionProbe final : public PermissionProbe {
public:
    Task<bool> captureProbe() override;
    bool hasDisplayServerAccess() override;
    bool preflightScreenCapture() override { return false; }
    bool requestScreenCapture() override;
    bool isAccessibilityTrusted(bool prompt) override;

private:
    bool readsRootWindow();
};

} // namespace kp
