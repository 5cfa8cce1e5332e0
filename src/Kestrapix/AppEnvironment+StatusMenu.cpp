/*
 * Sets up the tray status item with its menu and handles two of the menu's entries itself: opening
 * the screenshots folder and showing the permission states. installStatusItem makes the item first
 * and then hands it the menu from buildMenu, whose entries call AppEnvironment methods directly.
 * The permissions entry starts a coroutine that may still be suspended when the environment goes
 * away, so it carries its own cancellation token across the wait.
 */
#include "Kestrapix/AppEnvironment.h"

#include "Kestrapix/PermissionPresenter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace kp {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a state added
// without a text; a value outside the enumerators ends in the empty string.
QString overviewText(PermissionState state) {
    switch (state) {
    case PermissionState::granted:
        return QStringLiteral("granted");
    case PermissionState::notDetermined:
        return QStringLiteral("not yet requested");
    case PermissionState::denied:
        return QStringLiteral("denied");
    case PermissionState::needsRelaunch:
        return QStringLiteral("granted \u2014 reopen Kestrapix to apply it");
    case PermissionState::staleGrant:
        return QStringLiteral("approved, but recorded against an older build");
    }
    return {};
}

} // namespace

void AppEnvironment::installStatusItem() {
    statusItem_ = std::make_unique<StatusItem>(showInTray_, notifier_.get());
    // A dismissal counts only while keysNoticeShowing_ is set; the flag and standingKeysNotice_
    // are then cleared together. Any other dismissal leaves the kept notice as it is.
    connect(statusItem_.get(), &StatusItem::notificationDismissed, this, [this] {
        if (!keysNoticeShowing_) return;
        keysNoticeShowing_ = false;
        standingKeysNotice_.reset();
    });
    statusItem_->setToolTip(QStringLiteral("Kestrapix"));
    statusItem_->setMenu(buildMenu());
}

void AppEnvironment::removeStatusItem() {
    removeQuitShortcutPolicy();
    statusItem_.reset();
}

std::unique_ptr<QMenu> AppEnvironment::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    // The keys are read once for the whole menu; an id missing from the map still gets its entry,
    // only without a shortcut.
    const std::map<HotKeyID, QKeySequence> held = heldHotKeys();
    auto capture = [&](const QString& title, void (AppEnvironment::*command)(), HotKeyID id) {
        QAction* action = menu->addAction(title, this, command);
        // The hot keys are grabbed system-wide; in the menu the combination is only shown.
        action->setShortcutContext(Qt::WidgetShortcut);
        // The id travels with the action as an int, so the entry can be matched to its hot key
        // without relying on its title.
        action->setProperty(hotKeyProperty, static_cast<int>(id));
        if (auto key = held.find(id); key != held.end()) action->setShortcut(key->second);
    };
    capture(QStringLiteral("Capture Area\u2026"), &AppEnvironment::captureArea, HotKeyID::captureArea);
    capture(QStringLiteral("Capture Fullscreen"), &AppEnvironment::captureFullscreen,
            HotKeyID::captureFullscreen);
    capture(QStringLiteral("Capture Active Window"), &AppEnvironment::captureActiveWindow,
            HotKeyID::captureWindow);
    capture(QStringLiteral("Capture Scrolling Page\u2026"), &AppEnvironment::captureScrolling,
            HotKeyID::captureScrolling);
    capture(QStringLiteral("Recognise Text\u2026"), &AppEnvironment::recognizeText, HotKeyID::recogniseText);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Open Screenshots Folder"), this, &AppEnvironment::openFolder);
    QAction* settings =
        menu->addAction(QStringLiteral("Settings\u2026"), this, &AppEnvironment::showSettings);
    settings->setShortcutContext(Qt::WidgetShortcut);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu->addAction(QStringLiteral("Check Permissions\u2026"), this, &AppEnvironment::checkPermissions);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Kestrapix ") + versionString())->setEnabled(false);
    menu->addAction(QStringLiteral("Quit Kestrapix"), this, &AppEnvironment::quitAskingAboutUnsavedChanges);
    return menu;
}

void AppEnvironment::openFolder() {
    const QString folder = settings_->screenshotFolder();
    QDir().mkpath(folder); // a failure leaves the file manager to say the folder is missing
    // The recorded file is revealed only if it still exists; with no record, or after the file was
    // moved or deleted, the folder itself is opened. A false from whichever call was made leads to
    // the notice below.
    const bool opened = lastReceiptURL_ && QFileInfo::exists(*lastReceiptURL_)
                            ? desktop_->revealFile(*lastReceiptURL_)
                            : desktop_->openFolder(folder);
    if (opened) return;
    desktop_->showNotice({QStringLiteral("The screenshots folder could not be opened"),
                          QStringLiteral("No file manager opened %1. Install one, or open the folder "
                                         "yourself.")
                              .arg(QDir::toNativeSeparators(folder)),
                          {QStringLiteral("OK")}});
}

void AppEnvironment::checkPermissions() {
    keep(runPermissionsOverview());
}

Task<void> AppEnvironment::runPermissionsOverview() {
    // Taken before the first wait and kept in the coroutine's frame: after the wait the
    // environment may be gone, and the token can be asked without touching a member.
    const CancellationToken gone = gone_.token();
    const PermissionState screen = co_await permissions_->refreshScreenRecording();
    if (gone.isCancelled()) co_return;
    // Reached only when the token is not cancelled, because from here on members are used again.
    const PermissionState accessibility = permissions_->refreshAccessibility();
    const QString text = QStringLiteral("Screen Recording: ") + overviewText(screen) + u'\n' +
                         permissions_->advice(PermissionKind::screenRecording) +
                         QStringLiteral("\n\nSynthetic input: ") + overviewText(accessibility) +
                         QStringLiteral("\n\nScreenshots folder:\n") +
                         QDir::toNativeSeparators(settings_->screenshotFolder());
    const Alert overview{QStringLiteral("Permissions"),
                         text,
                         {PermissionPresenter::openSettingsButton, PermissionPresenter::relaunchButton,
                          QStringLiteral("Done")}};
    PermissionPresenter::present(overview, *permissions_, *desktop_);
}

} // namespace kp
