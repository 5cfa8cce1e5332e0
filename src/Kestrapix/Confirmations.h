#pragma once
// What the status item says after each command: the short confirmation (a tray flash and a desktop
// notification) and the standing notice about hot keys that could not be set up. Owns the status item.
// Main thread only.

#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/Task.h"
#include "Kestrapix/StatusItem.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kp {

class CaptureSlot;
class DesktopNotifier;
class TaskKeeper;

class Confirmations final : public QObject {
    Q_OBJECT

public:
    Confirmations(SettingsStore& settings, TaskKeeper& tasks, const CaptureSlot& capturing, bool showInTray,
                  DesktopNotifier* notifier, std::chrono::milliseconds duration);
    ~Confirmations() override;

    // Notes owed to the next confirmation, in the order they are said (where a save went, a refused
    // file-name template); each is said once.
    std::function<QStringList()> takeNotes;
    // Runs as a standing notice about the keys is first put up: from then on a change of the keys takes it
    // down and the end of a capture brings it back.
    std::function<void()> followKeys;
    // Handed to the status item: how a withdrawal watches the notification service's windows leave.
    std::function<std::unique_ptr<NotificationWindowsWatch>()> watchNotificationWindows;

    void installStatusItem();
    // At termination: the tray icon goes.
    void removeStatusItem();
    [[nodiscard]] StatusItem* statusItem() const { return statusItem_.get(); }

    // The confirmation: remembers `file` (forgets the remembered one without it) and flashes the status
    // item under the "menuBar" confirmation style.
    void announce(const QString& title, const QString& body,
                  const std::optional<QString>& file = std::nullopt);
    // The same, with a notification that stays until the user closes it, or until a hot key is changed.
    void announceUntilKeysChange(const QString& title, const QString& body);
    // Takes down the notice of announceUntilKeysChange() while it is the one showing.
    void withdrawKeysNotice();
    // Shows the standing notice about the hot keys again, when nothing else is being said or read.
    void restoreKeysNotice();
    // Before the screen is read or frozen: the last confirmation's notification must not end up in it.
    Task<void> withdrawConfirmation();
    [[nodiscard]] const std::optional<QString>& lastReceiptURL() const { return lastReceiptURL_; }

private:
    Task<void> resetConfirmation(CancellationToken token, std::chrono::milliseconds after);

    SettingsStore& settings_;
    TaskKeeper& tasks_;
    const CaptureSlot& capturing_;
    bool showInTray_;
    DesktopNotifier* notifier_;
    std::chrono::milliseconds duration_;
    std::unique_ptr<StatusItem> statusItem_;
    // The next announcement's notification stays; the one showing is such a notice about the hot keys.
    bool keepNextNotification_ = false;
    bool keysNoticeShowing_ = false;
    // The notice about the hot keys stands until the user closes it or the keys change: a capture takes
    // it off the screen while it reads, and another confirmation takes its place for a while.
    std::optional<StatusItem::Notice> standingKeysNotice_;
    std::optional<CancellationSource> confirmationTask_;
    std::optional<QString> lastReceiptURL_;
};

} // namespace kp
