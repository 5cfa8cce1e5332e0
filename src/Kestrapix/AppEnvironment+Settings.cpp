#include "Kestrapix/AppEnvironment.h"

#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/Diagnostics.h"
#include "Kestrapix/MainMenuBar.h"
#include "Kestrapix/PermissionBridge.h"

#include <QPointer>
#include <QTimer>

namespace kp {

PermissionBridge& AppEnvironment::permissionBridge() {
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

void AppEnvironment::showSettings() {
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<SettingsWindowController>(
            *settings_, hotKeys(), permissionBridge(), aboutInfo(), keyboardLayout_);
        attachMainMenu(*settingsWindow_->window(), nullptr,
                       [window = settingsWindow_.get()](QMenuBar* bar) { window->setMenuBar(bar); });
        settingsWindow_->onClose = [self = QPointer<AppEnvironment>(this)] {
            // The window is still on screen while it closes; count the windows once it has gone.
            QTimer::singleShot(0, self.data(), [self] {
                if (self) self->updateTaskbarPresence();
            });
        };
    }
    updateTaskbarPresence();
    settingsWindow_->present();
    desktop_->activate();
}

void AppEnvironment::announceUntilKeysChange(const QString& title, const QString& body) {
    connect(&hotKeys(), &HotKeyCenter::bindingsChanged, this, &AppEnvironment::withdrawKeysNotice,
            Qt::UniqueConnection);
    connect(this, &AppEnvironment::captureFinished, this, &AppEnvironment::restoreKeysNotice,
            Qt::UniqueConnection);
    standingKeysNotice_ = StatusItem::Notice{title, body};
    keepNextNotification_ = true;
    announce(title, body);
}

void AppEnvironment::withdrawKeysNotice() {
    standingKeysNotice_.reset();
    if (!keysNoticeShowing_ || !statusItem_) return;
    keysNoticeShowing_ = false;
    statusItem_->clearConfirmation();
    keep(statusItem_->withdrawNotification());
}

void AppEnvironment::restoreKeysNotice() {
    if (!standingKeysNotice_ || keysNoticeShowing_ || isCapturing_ || !statusItem_) return;
    // A confirmation still flashing has its say first; its end brings the notice back.
    if (!statusItem_->title().isEmpty()) return;
    keepNextNotification_ = true;
    announce(standingKeysNotice_->title, standingKeysNotice_->body);
}

QString AppEnvironment::diagnosticsReport() {
    return Diagnostics::report(*permissions_, DiagnosticsHost::system(*permissions_, [this] {
        return HotKeyCenter::configuredBindings(*settings_);
    }));
}

WindowBackdrop AppEnvironment::windowBackdrop() const {
    switch ((*settings_)[Settings::windowBackground]) {
    case WindowBackground::wallpaper:
        return {WindowBackdrop::Kind::wallpaper, {}};
    case WindowBackground::transparent:
        return {WindowBackdrop::Kind::transparent, {}};
    case WindowBackground::solid: {
        // A text that names no colour gets the setting's default colour.
        QColor colour = QColor::fromString((*settings_)[Settings::windowBackgroundColor]);
        if (!colour.isValid()) colour = QColor::fromString(Settings::windowBackgroundColor.defaultValue);
        return {WindowBackdrop::Kind::solid, colour};
    }
    case WindowBackground::trimShadow:
        // The X server draws no window shadows: there is nothing to trim.
        break;
    }
    return {WindowBackdrop::Kind::asCaptured, {}};
}

void AppEnvironment::followLaunchAtLogin() {
    connect(settings_.get(), &SettingsStore::revisionChanged, this, &AppEnvironment::applyLaunchAtLogin);
    applyLaunchAtLogin();
}

void AppEnvironment::applyLaunchAtLogin() {
    const bool wanted = (*settings_)[Settings::launchAtLogin];
    if (wanted == launchAtLoginApplied_) return;
    const auto done = setLaunchAtLogin_(wanted);
    if (!done) {
        announce(QStringLiteral("Login item not changed"), done.error());
        return;
    }
    launchAtLoginApplied_ = wanted;
}

} // namespace kp
