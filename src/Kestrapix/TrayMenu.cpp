/*
 * Builds the tray icon's menu and stands in for it where it can't be reached: a later launch pops
 * the same menu up at the pointer, and a desktop without a tray gets a notification listing the
 * held hot keys. The capture items run commands handed in from outside, while the folder and
 * permissions items call back into this object. Work that has to wait goes to the shared task
 * keeper, because its callers return at once. Updating the shown keys and popping the menu up both
 * work on the menu already on the status item, and do nothing where there is none.
 */
#include "Kestrapix/TrayMenu.h"

#include "KPLog/Log.h"
#include "KPPlatform/DesktopNotifier.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/AppEnvironment.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/PermissionPresenter.h"
#include "Kestrapix/TaskKeeper.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

namespace kp {

namespace {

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
    // With no default case, a compiler can warn when a new state has no text here. A value outside
    // the listed ones gives a null string.
    return {};
}

} // namespace

TrayMenu::TrayMenu(Parts parts) : parts_(std::move(parts)) {}

// Defined here because the header only forward-declares QTimer, and destroying the unique_ptr to
// it needs the full type.
TrayMenu::~TrayMenu() = default;

void TrayMenu::install() {
    if (StatusItem* item = parts_.confirmations.statusItem()) item->setMenu(buildMenu());
}

// Updates the existing items in place, finding each by the action number that buildMenu stored on
// it as a property.
void TrayMenu::showHeldKeys(const std::map<HotKeyID, QKeySequence>& held) {
    StatusItem* item = parts_.confirmations.statusItem();
    if (!item || !item->menu()) return;
    for (QAction* action : item->menu()->actions()) {
        const QVariant id = action->property(hotKeyProperty);
        // Separators, Settings, Quit and the like carry no such property and keep the shortcut
        // they have.
        if (!id.isValid()) continue;
        const auto key = held.find(static_cast<HotKeyID>(id.toInt()));
        // An action missing from the map is not held now; the empty sequence clears a combination
        // shown earlier.
        action->setShortcut(key == held.end() ? QKeySequence() : key->second);
    }
}

std::unique_ptr<QMenu> TrayMenu::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    const std::map<HotKeyID, QKeySequence> held = parts_.heldHotKeys();
    const MainMenuBuilder::Commands& run = parts_.commands.application;
    // Refers to this call's local variables, so it may only be used while the menu is being built.
    // The menu's connection keeps its own copy of the command.
    auto capture = [&](const QString& title, const std::function<void()>& command, HotKeyID id) {
        QAction* action = menu->addAction(title, command);
        // The hot keys are grabbed system-wide; in the menu the combination is only shown.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setProperty(hotKeyProperty, static_cast<int>(id));
        if (auto key = held.find(id); key != held.end()) action->setShortcut(key->second);
    };
    capture(QStringLiteral("Capture Area\u2026"), run.captureArea, HotKeyID::captureArea);
    capture(QStringLiteral("Capture Fullscreen"), run.captureFullscreen, HotKeyID::captureFullscreen);
    capture(QStringLiteral("Capture Active Window"), run.captureActiveWindow, HotKeyID::captureWindow);
    if (!run.captureActiveWindowUnavailable.isEmpty()) {
        // Takes the item added last, so this block has to follow directly after the active-window
        // item.
        QAction* window = menu->actions().back();
        window->setEnabled(false);
        window->setToolTip(run.captureActiveWindowUnavailable);
        // QMenu shows no tool tips by default, and the reason for the disabled item would stay
        // hidden.
        menu->setToolTipsVisible(true);
    }
    capture(QStringLiteral("Capture Scrolling Page\u2026"), run.captureScrolling, HotKeyID::captureScrolling);
    capture(QStringLiteral("Repeat Last Area"), run.captureRepeat, HotKeyID::captureRepeat);
    capture(QStringLiteral("Delayed Capture"), run.captureDelayed, HotKeyID::captureDelayed);
    capture(QStringLiteral("Recognise Text\u2026"), parts_.commands.recognizeText, HotKeyID::recogniseText);
    menu->addSeparator();
    // The item calls this object, so it must not be triggered after the object has gone.
    menu->addAction(QStringLiteral("Open Screenshots Folder"), [this] { openFolder(); });
    QAction* settings = menu->addAction(QStringLiteral("Settings\u2026"), run.showSettings);
    settings->setShortcutContext(Qt::WidgetShortcut);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu->addAction(QStringLiteral("Check Permissions\u2026"), [this] { checkPermissions(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Kestrapix ") + AppEnvironment::versionString())->setEnabled(false);
    menu->addAction(QStringLiteral("Quit Kestrapix"), run.quit);
    return menu;
}

void TrayMenu::openFolder() {
    const QString folder = parts_.settings.screenshotFolder();
    QDir().mkpath(folder); // a failure leaves the file manager to say the folder is missing
    // The last receipt's file comes first, wherever it lies, but only while it still exists;
    // otherwise the configured folder opens. A failed reveal does not fall back to the folder: it
    // leads to the notice below.
    const bool opened =
        parts_.confirmations.lastReceiptURL() && QFileInfo::exists(*parts_.confirmations.lastReceiptURL())
            ? parts_.desktop.revealFile(*parts_.confirmations.lastReceiptURL())
            : parts_.desktop.openFolder(folder);
    if (opened) return;
    parts_.desktop.showNotice({QStringLiteral("The screenshots folder could not be opened"),
                               QStringLiteral("No file manager opened %1. Install one, or open the folder "
                                              "yourself.")
                                   .arg(QDir::toNativeSeparators(folder)),
                               {QStringLiteral("OK")}});
}

void TrayMenu::checkPermissions() {
    parts_.tasks.keep(runPermissionsOverview());
}

Task<void> TrayMenu::runPermissionsOverview() {
    auto refreshing = unlessGone(parts_.tasks.gone(), parts_.permissions.refreshScreenRecording());
    const std::optional<PermissionState> screen = co_await refreshing;
    // None means the application went during the wait, so parts_ must not be touched from here on.
    if (!screen) co_return;
    // Read after the wait, so that both states are fresh when the text is put together.
    const PermissionState accessibility = parts_.permissions.refreshAccessibility();
    const QString text = QStringLiteral("Screen Recording: ") + overviewText(*screen) + u'\n' +
                         parts_.permissions.advice(PermissionKind::screenRecording) +
                         QStringLiteral("\n\nSynthetic input: ") + overviewText(accessibility) +
                         QStringLiteral("\n\nScreenshots folder:\n") +
                         QDir::toNativeSeparators(parts_.settings.screenshotFolder());
    // The buttons follow the screen recording state alone; the state of synthetic input appears
    // only as text.
    const Alert overview{QStringLiteral("Permissions"), text,
                         PermissionPresenter::buttonsFor(*screen, QStringLiteral("Done"))};
    PermissionPresenter::present(overview, parts_.permissions, parts_.desktop);
}

void TrayMenu::reopen() {
    // Without a tray host a launch is the only way to the menu, so a later launch shows it at the pointer.
    StatusItem* item = parts_.confirmations.statusItem();
    // popup() returns at once instead of waiting for a choice, so the caller is not held up.
    if (item && item->menu()) item->menu()->popup(QCursor::pos());
}

void TrayMenu::announceWithoutTray() {
    if (!parts_.showInTray) return;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // An earlier run's notice would say there is no tray while the icon shows in one.
        withdrawNotice();
        return;
    }
    QStringList keys;
    // Lists only keys that are really held, so the notice does not promise a combination that
    // would do nothing.
    for (const auto& [id, key] : parts_.heldHotKeys())
        keys << HotKeyIDs::label(id) + QStringLiteral(": ") + key.toString(QKeySequence::NativeText);
    const QString title = QStringLiteral("Kestrapix is running");
    QString body = QStringLiteral("There is no tray to show its icon in.");
    // Two held keys give "(label: key, label: key)" in the text; with none, the sentence about hot
    // keys is left out.
    if (!keys.isEmpty())
        body += QStringLiteral(" Use its hot keys (%1), or start Kestrapix again to show its menu at the "
                               "pointer.")
                    .arg(keys.join(QStringLiteral(", ")));
    else
        body += QStringLiteral(" Start Kestrapix again to show its menu at the pointer.");
    qCInfo(kpApp, "%s. %s", qPrintable(title), qPrintable(body));
    // Standard error has it already: a desktop without a notification service gets no second copy.
    if (!parts_.notifier) return;
    // It takes the place of an earlier run's notice, which the notifier knows of.
    parts_.notifier->notify(title, body, noticeTimeout);
    // A tray host started later shows the icon: the notice is wrong from then on.
    trayLook_ = std::make_unique<QTimer>();
    // A repeated call replaces the earlier timer, whose connection goes with it.
    trayLook_->setInterval(trayLookInterval);
    QElapsedTimer shown;
    // Started before the lambda below copies it: the copy carries this starting time along.
    shown.start();
    // Capturing this is sound because the timer is a member and its connection ends with it.
    QObject::connect(trayLook_.get(), &QTimer::timeout, [this, shown] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            withdrawNotice();
        } else if (shown.elapsed() > noticeTimeout.count()) {
            // With a timeout of 30000 ms and a look each 1000 ms, this is reached at the first
            // look after more than 30 seconds. The timer is stopped, not deleted, since this code
            // runs inside its own signal.
            trayLook_->stop();
        }
    });
    trayLook_->start();
}

void TrayMenu::withdrawNotice() {
    if (trayLook_) trayLook_->stop();
    if (!parts_.notifier || !parts_.notifier->isShowing()) return;
    // The notifier is passed as a parameter, not captured: the coroutine's frame keeps its
    // parameters, but captures live in the lambda object, which is gone after this statement. The
    // notifier itself must outlive the task.
    parts_.tasks.keep([](DesktopNotifier& notifier) -> Task<void> {
        auto withdrawing = notifier.withdraw();
        co_await withdrawing;
    }(*parts_.notifier));
}

void TrayMenu::withdrawNoticeAtQuit() {
    if (trayLook_) trayLook_->stop();
    // Called directly and not through a kept task, which might not be resumed any more once the
    // application quits.
    if (parts_.notifier) parts_.notifier->closeNow();
}

} // namespace kp
