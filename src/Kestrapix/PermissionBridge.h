#pragma once
// The settings window's way to the permissions: the broker's states as one-line summaries, its help page
// and relaunch, and the diagnostics report the application produces.

#include "KPPlatform/PermissionBroker.h"
#include "KPSettingsUI/SettingsPermissionBridge.h"

#include <functional>

namespace kp {

class PermissionBridge final : public SettingsPermissionBridge {
public:
    using Report = std::function<QString()>;

    PermissionBridge(PermissionBroker& broker, Report report);

    // The same table serves both permissions.
    [[nodiscard]] static QString summary(PermissionState state);

    [[nodiscard]] QString screenRecordingSummary() const override;
    [[nodiscard]] QString accessibilitySummary() const override;
    Task<void> refresh() override;
    void openScreenRecordingSettings() override;
    void openAccessibilitySettings() override;
    std::optional<QString> relaunch() override;
    [[nodiscard]] QString runDiagnostics() override;

    [[nodiscard]] PermissionState screenRecordingState() const { return screenRecordingState_; }
    [[nodiscard]] PermissionState accessibilityState() const { return accessibilityState_; }

private:
    PermissionBroker& broker_;
    Report report_;
    PermissionState screenRecordingState_ = PermissionState::notDetermined;
    PermissionState accessibilityState_ = PermissionState::notDetermined;
};

} // namespace kp
