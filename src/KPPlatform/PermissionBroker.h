#pragma once
// The state of the two permissions Kestrapix needs: reading the screen (every capture) and posting
// synthetic input (automatic scrolling capture). It tells apart a permission that works, one never asked
// for, one declined, one granted but not yet in force, and one granted to an earlier build; it asks for
// them, opens the help page, relaunches the application and explains each state.

#include "KPBase/EnumCases.h"
#include "KPPersistence/PermissionMarkerKeys.h"
#include "KPPlatform/PermissionMarkerStore.h"
#include "KPPlatform/PermissionProbe.h"
#include "KPPlatform/Task.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

namespace kp {

class DefaultsStore;

enum class PermissionKind { screenRecording, accessibility };

enum class PermissionState { granted, notDetermined, denied, needsRelaunch, staleGrant };

template <> struct EnumCases<PermissionState> {
    using S = PermissionState;
    static constexpr std::array all{S::granted, S::notDetermined, S::denied, S::needsRelaunch, S::staleGrant};
    static constexpr std::array<std::string_view, 5> names{"granted", "notDetermined", "denied",
                                                           "needsRelaunch", "staleGrant"};
};

// The case name exactly ("needsRelaunch"), as the diagnostics report prints it.
std::string_view toString(PermissionState state);

// What the broker does to the rest of the system. `system()` is the real desktop; tests replace parts.
struct PermissionHost {
    std::function<QString()> applicationPath;
    std::function<QString()> buildVersion;
    // Folders holding desktop entries, in the order the desktop reads them.
    std::function<QStringList()> applicationFolders;
    std::function<bool(const QUrl&)> openURL;
    // Starts a program that outlives this process; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    std::function<void()> quit;

    static PermissionHost system();
};

class PermissionBroker final {
public:
    static constexpr std::string_view promptedKey = PermissionMarkerKeys::prompted;
    static constexpr std::string_view grantedBuildKey = PermissionMarkerKeys::grantedBuild;

    enum class RelaunchError { shellNotStarted };
    static QString message(RelaunchError error);

    PermissionBroker(std::unique_ptr<PermissionProbe> probe, std::shared_ptr<PermissionMarkerStore> markers,
                     PermissionHost host = PermissionHost::system());
    ~PermissionBroker();
    PermissionBroker(const PermissionBroker&) = delete;
    PermissionBroker& operator=(const PermissionBroker&) = delete;

    PermissionState screenRecording() const { return screenRecording_; }
    PermissionState accessibility() const { return accessibility_; }

    // Classifies screen recording, stores and returns it. Other main-thread work (another refresh
    // included) may run while the probe waits; the last classification to finish wins.
    Task<PermissionState> refreshScreenRecording();
    // The system prompt, at most once per installation; false without asking when it was asked before.
    bool requestScreenRecording();
    bool canStillPrompt() const;

    PermissionState refreshAccessibility();
    bool requestAccessibility();

    // There is no privacy settings pane on this desktop: this opens Kestrapix's own help page on
    // permissions, at the kind's section.
    void openSettings(PermissionKind kind);
    static QString settingsAnchor(PermissionKind kind);

    // Starts a new instance one second from now through the shell, then quits this one. When the shell
    // cannot be started the application stays, and the error says so.
    std::expected<void, RelaunchError> relaunch();

    // Running from a temporary folder (/tmp, /var/tmp, $XDG_RUNTIME_DIR), where a copy is likely to vanish.
    bool runsFromTemporaryFolder() const;
    // Every program that desktop entries carrying Kestrapix's identifier start, in the order the desktop
    // reads them, the running copy included when an entry starts it.
    QStringList installedCopies() const;
    // installedCopies() without the running copy.
    QStringList duplicateInstallations() const;

    QString advice(PermissionKind kind) const;

private:
    std::unique_ptr<PermissionProbe> probe_;
    std::shared_ptr<PermissionMarkerStore> markers_;
    PermissionHost host_;
    PermissionState screenRecording_ = PermissionState::notDetermined;
    PermissionState accessibility_ = PermissionState::notDetermined;
    CancellationSource gone_; // cancelled when the broker goes: a probe that answers later finds nobody
};

} // namespace kp
