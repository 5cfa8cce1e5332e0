#pragma once
// What the settings window needs of the application to show and fix the permissions: the settings
// window does not depend on the application, which implements this over its permission broker.

#include "KPPlatform/Task.h"

#include <QString>

#include <optional>

namespace kp {

class SettingsPermissionBridge {
public:
    virtual ~SettingsPermissionBridge() = default;

    // One line each, as classified by the last refresh().
    [[nodiscard]] virtual QString screenRecordingSummary() const = 0;
    [[nodiscard]] virtual QString accessibilitySummary() const = 0;
    // Classifies both permissions anew; the summaries reflect the new states when it returns.
    virtual Task<void> refresh() = 0;
    virtual void openScreenRecordingSettings() = 0;
    virtual void openAccessibilitySettings() = 0;
    // Starts a new instance and ends this one; when it cannot, the text says why and nothing ends.
    virtual std::optional<QString> relaunch() = 0;
    // The diagnostics report, in full.
    [[nodiscard]] virtual QString runDiagnostics() = 0;
};

} // namespace kp
