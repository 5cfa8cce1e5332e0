#include "Kestrapix/Confirmations.h"

#include "KPPersistence/SettingKeys.h"
#include "Kestrapix/CaptureSlot.h"
#include "Kestrapix/TaskKeeper.h"

#include <QFileInfo>

#include <utility>

namespace kp {

Confirmations::Confirmations(SettingsStore& settings, TaskKeeper& tasks, const CaptureSlot& capturing,
                             bool showInTray, DesktopNotifier* notifier, std::chrono::milliseconds duration)
    : settings_(settings), tasks_(tasks), capturing_(capturing), showInTray_(showInTray), notifier_(notifier),
      duration_(duration) {}

Confirmations::~Confirmations() {
    if (confirmationTask_) confirmationTask_->cancel();
}

void Confirmations::installStatusItem() {
    statusItem_ = std::make_unique<StatusItem>(showInTray_, notifier_);
    statusItem_->watchNotificationWindows = watchNotificationWindows;
    connect(statusItem_.get(), &StatusItem::notificationDismissed, this, [this] {
        if (!keysNoticeShowing_) return;
        keysNoticeShowing_ = false;
        standingKeysNotice_.reset();
    });
    statusItem_->setToolTip(QStringLiteral("Kestrapix"));
}

void Confirmations::removeStatusItem() {
    statusItem_.reset();
}

void Confirmations::announce(const QString& title, const QString& body, const std::optional<QString>& file) {
    QString said = body;
    if (takeNotes) {
        for (const QString& note : takeNotes())
            said += QStringLiteral(" · ") + note;
    }
    lastReceiptURL_ = file;
    const bool kept = std::exchange(keepNextNotification_, false);
    if (settings_[Settings::confirmation] != ConfirmationStyle::menuBar) return;
    if (!statusItem_) return;
    // The tray flashes a saved file's name; the desktop's notification says what happened and names the
    // file in its body, never twice. A later notification takes the place of the one showing, a kept one
    // included.
    keysNoticeShowing_ = kept;
    statusItem_->showConfirmation(u' ' + (file ? QFileInfo(*file).fileName() : title), said,
                                  StatusItem::Notice{title, said}, kept);
    if (confirmationTask_) confirmationTask_->cancel();
    confirmationTask_.emplace();
    resetConfirmation(confirmationTask_->token(), duration_);
}

Task<void> Confirmations::resetConfirmation(CancellationToken token, std::chrono::milliseconds after) {
    // A cancelled sleep means a newer flash or the end of the application: touch nothing then.
    auto sleeping = sleepFor(after, std::move(token));
    const bool slept = co_await sleeping;
    if (!slept) co_return;
    if (statusItem_) statusItem_->clearConfirmation();
    restoreKeysNotice();
}

void Confirmations::announceUntilKeysChange(const QString& title, const QString& body) {
    if (followKeys) followKeys();
    standingKeysNotice_ = StatusItem::Notice{title, body};
    keepNextNotification_ = true;
    announce(title, body);
}

void Confirmations::withdrawKeysNotice() {
    standingKeysNotice_.reset();
    if (!keysNoticeShowing_ || !statusItem_) return;
    keysNoticeShowing_ = false;
    statusItem_->clearConfirmation();
    tasks_.keep(statusItem_->withdrawNotification());
}

void Confirmations::restoreKeysNotice() {
    if (!standingKeysNotice_ || keysNoticeShowing_ || capturing_.isHeld() || !statusItem_) return;
    // A confirmation still flashing has its say first; its end brings the notice back.
    if (!statusItem_->title().isEmpty()) return;
    keepNextNotification_ = true;
    announce(standingKeysNotice_->title, standingKeysNotice_->body);
}

Task<void> Confirmations::withdrawConfirmation() {
    if (!statusItem_) co_return;
    keysNoticeShowing_ = false; // a standing notice comes back once the capture is over
    auto withdrawing = statusItem_->withdrawNotification();
    co_await withdrawing;
}

} // namespace kp
