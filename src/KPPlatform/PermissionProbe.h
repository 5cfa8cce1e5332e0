#pragma once
// What the permission broker asks of the system. The X11 probe answers from the display itself; tests
// inject their own answers to reach every state.

#include "KPPlatform/Task.h"

namespace kp {

class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // A real, tiny capture of the screen; true when pixels arrived.
    virtual Task<bool> captureProbe() = 0;
    // False when the session offers no X11 display at all (a Wayland session without X11 access):
    // nothing the user grants inside such a session lets Kestrapix read the screen.
    virtual bool hasDisplayServerAccess() = 0;
    // The system's own record that access is granted, whether or not it is in force for this process.
    virtual bool preflightScreenCapture() = 0;
    // The system's prompt; true when access was granted by it.
    virtual bool requestScreenCapture() = 0;
    // Whether synthetic input (scroll events) may be posted; `prompt` asks the system to offer the grant.
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
};

} // namespace kp
