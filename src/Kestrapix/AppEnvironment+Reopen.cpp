#include "Kestrapix/AppEnvironment.h"

#include "KPLog/Log.h"
#include "KPPlatform/DesktopNotifier.h"

#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>

namespace kp {

void AppEnvironment::reopen() {
    // Without a tray host a launch is the only way to the menu, so a later launch shows it at the pointer.
    if (statusItem_ && statusItem_->menu()) statusItem_->menu()->popup(QCursor::pos());
}

void AppEnvironment::announceWithoutTray() {
    if (!showInTray_ || QSystemTrayIcon::isSystemTrayAvailable()) return;
    QStringList keys;
    for (const auto& [id, key] : heldHotKeys())
        keys << HotKeyIDs::label(id) + QStringLiteral(": ") + key.toString(QKeySequence::NativeText);
    const QString title = QStringLiteral("Kestrapix is running");
    QString body = QStringLiteral("There is no tray to show its icon in.");
    if (!keys.isEmpty())
        body += QStringLiteral(" Use its hot keys (%1), or start Kestrapix again to show its menu at the "
                               "pointer.")
                    .arg(keys.join(QStringLiteral(", ")));
    else
        body += QStringLiteral(" Start Kestrapix again to show its menu at the pointer.");
    qCInfo(kpApp, "%s. %s", qPrintable(title), qPrintable(body));
    // Standard error has it already: a desktop without a notification service gets no second copy.
    if (notifier_) notifier_->notify(title, body, noticeTimeout);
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
