#pragma once
// What the permission broker asks of the system. The X11 probe answers from the display itself; tests
// inject their own answers to reach every state.

#include "KPPlatform/Task.h"

#include <QString>

#include <optional>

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
    // True when the desktop's last answer on synthetic input was no (a portal's), until it is asked again.
    virtual bool accessibilityRefused() { return false; }
    // True when the last probe failed because the user refused (a portal's answer), which no relaunch and
    // no later prompt of this process changes.
    virtual bool refusedByUser() { return false; }
    // Where this desktop keeps the choice, for the advice shown with a refusal; none keeps the usual words.
    virtual std::optional<QString> refusalAdvice() { return std::nullopt; }
    // What an unanswered probe means on this desktop (its own access dialog may be waiting for the user),
    // for the alert of an undetermined state; none keeps the usual words.
    virtual std::optional<QString> unansweredAdvice() { return std::nullopt; }
};

} // namespace kp
