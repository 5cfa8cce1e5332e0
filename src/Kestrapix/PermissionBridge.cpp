/*
 * Answers the settings window from two stored permission states: refresh() fills them from the
 * broker, and the summaries only translate what it stored last. Before the first refresh both are
 * notDetermined, so both summaries read "Not yet requested". Help and relaunch go straight to the
 * broker.
 */
#include "Kestrapix/PermissionBridge.h"

namespace kp {

PermissionBridge::PermissionBridge(PermissionBroker& broker, Report report)
    : broker_(broker), report_(std::move(report)) {}

QString PermissionBridge::summary(PermissionState state) {
    switch (state) {
    case PermissionState::granted:
        return QStringLiteral("Granted and working");
    case PermissionState::notDetermined:
        return QStringLiteral("Not yet requested");
    case PermissionState::denied:
        return QStringLiteral("Denied — run Kestrapix in an X11 session");
    case PermissionState::needsRelaunch:
        return QStringLiteral("Granted — reopen Kestrapix to apply it");
    case PermissionState::staleGrant:
        return QStringLiteral("Approved, but recorded against an older build");
    }
    // Reached only by a value that no case names; the summary is then a null string.
    return {};
}

QString PermissionBridge::screenRecordingSummary() const {
    return summary(screenRecordingState_);
}

QString PermissionBridge::accessibilitySummary() const {
    return summary(accessibilityState_);
}

// Writes to members after suspending, so the bridge and its broker must outlive the task. Until
// the awaited answer arrives, both summaries keep their old text.
Task<void> PermissionBridge::refresh() {
    screenRecordingState_ = co_await broker_.refreshScreenRecording();
    accessibilityState_ = broker_.refreshAccessibility();
}

void PermissionBridge::openScreenRecordingSettings() {
    broker_.openSettings(PermissionKind::screenRecording);
}

void PermissionBridge::openAccessibilitySettings() {
    broker_.openSettings(PermissionKind::accessibility);
}

// An empty result means the broker reported no error; otherwise it is the message to show.
std::optional<QString> PermissionBridge::relaunch() {
    const auto relaunched = broker_.relaunch();
    if (!relaunched) return PermissionBroker::message(relaunched.error());
    return std::nullopt;
}

QString PermissionBridge::runDiagnostics() {
    // Calling an empty std::function would throw, so without a report the result is a null string.
    return report_ ? report_() : QString();
}

} // namespace kp
