/*
 * Serves the settings window and the settings that act outside it: the permission bridge, the
 * About details, the diagnostics report, starting at login and the notice about a temporary
 * folder. The bridge gets the report through a callback, so it is built when asked for. Starting
 * at login follows the store's revision signal, with launchAtLoginApplied_ remembering the last
 * value that took effect.
 */
#include "Kestrapix/AppEnvironment.h"

#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/Diagnostics.h"
#include "Kestrapix/PermissionBridge.h"

namespace kp {

PermissionBridge& AppEnvironment::permissionBridge() {
    // Made on first use and then shared. It refers to permissions_ and captures this, so it must
    // not outlive the environment.
    if (!permissionBridge_)
        permissionBridge_ =
            std::make_unique<PermissionBridge>(*permissions_, [this] { return diagnosticsReport(); });
    return *permissionBridge_;
}

AboutInfo AppEnvironment::aboutInfo() {
    AboutInfo info = AboutInfo::current();
    info.build = QStringLiteral(KP_BUILD_NUMBER);
    info.icon = ApplicationIdentity::applicationIcon();
    return info;
}

QString AppEnvironment::diagnosticsReport() {
    return Diagnostics::report(*permissions_, DiagnosticsHost::system(*permissions_, [this] {
        return HotKeyCenter::configuredBindings(*settings_);
    }));
}

void AppEnvironment::followLaunchAtLogin() {
    connect(settings_.get(), &SettingsStore::revisionChanged, this, &AppEnvironment::applyLaunchAtLogin);
    // The signal only tells of later changes, so the stored value is applied once here.
    applyLaunchAtLogin();
}

void AppEnvironment::applyLaunchAtLogin() {
    const bool wanted = (*settings_)[Settings::launchAtLogin];
    // The signal carries no word of which setting changed; this comparison keeps unrelated changes
    // from touching the login item.
    if (wanted == launchAtLoginApplied_) return;
    const auto done = setLaunchAtLogin_(wanted);
    if (!done) {
        confirmations_->announce(QStringLiteral("Login item not changed"), done.error());
        // The applied value stays as it was, so the next settings change tries again, and
        // announces again if that fails too.
        return;
    }
    launchAtLoginApplied_ = wanted;
}

void AppEnvironment::promptToMoveIfTranslocated() {
    if (!permissions_->runsFromTemporaryFolder()) return;
    desktop_->activate();
    // Not modal: the tray, Quit included, stays usable while the box is up.
    desktop_->showNotice(
        {QStringLiteral("Move Kestrapix to a permanent folder"),
         QStringLiteral("Kestrapix is running from a temporary folder, which may be emptied when the "
                        "computer restarts. Its settings are kept in your configuration folder either "
                        "way.\n\nQuit it, move Kestrapix into a folder that is kept, such as ~/.local/bin, "
                        "and open it from there."),
         {QStringLiteral("OK")}});
}

} // namespace kp
