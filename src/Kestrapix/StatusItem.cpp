#include "Kestrapix/StatusItem.h"

#include "KPLog/Log.h"
#include "KPPlatform/DesktopNotifier.h"
#include "KPPlatform/NotificationWindows.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

namespace kp {

namespace {
// As long as the flash, so the notification never outlives the title it announces.
constexpr std::chrono::milliseconds notificationDuration{2500};
} // namespace

StatusItem::StatusItem(bool showInTray, DesktopNotifier* notifier, QObject* parent)
    : QObject(parent), notifier_(notifier) {
    if (notifier_) connect(notifier_, &DesktopNotifier::dismissed, this, &StatusItem::notificationDismissed);
    if (!showInTray) return;
    tray_ = std::make_unique<QSystemTrayIcon>(menuBarIcon());
    tray_->setToolTip(toolTip_);
    // Many tray hosts send the left click as a plain activation and show no menu for it.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
    connect(tray_.get(), &QSystemTrayIcon::messageClicked, this, &StatusItem::notificationDismissed);
    tray_->setVisible(visible_);
}

StatusItem::~StatusItem() {
    if (tray_) tray_->hide();
}

QIcon StatusItem::menuBarIcon() {
    QIcon icon;
    for (int side : {16, 22, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = QApplication::palette().color(QPalette::WindowText);
        p.setPen(QPen(ink, std::max(1.5, side / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double m = side * 0.14, l = side * 0.3, a = m, b = side - m;
        // Four corner brackets and a dot in the middle: a viewfinder.
        p.drawPolyline(QPolygonF{{a, a + l}, {a, a}, {a + l, a}});
        p.drawPolyline(QPolygonF{{b - l, a}, {b, a}, {b, a + l}});
        p.drawPolyline(QPolygonF{{b, b - l}, {b, b}, {b - l, b}});
        p.drawPolyline(QPolygonF{{a + l, b}, {a, b}, {a, b - l}});
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        const double r = side * 0.09;
        p.drawEllipse(QPointF(side / 2.0, side / 2.0), r, r);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void StatusItem::setToolTip(const QString& text) {
    restingToolTip_ = text;
    if (tinted_ || countdown_ || toolTip_ == text) return;
    toolTip_ = text;
    if (tray_) tray_->setToolTip(text);
    emit changed();
}

void StatusItem::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    if (tray_) tray_->setVisible(visible);
    emit changed();
}

void StatusItem::setMenu(std::unique_ptr<QMenu> menu) {
    menu_ = std::move(menu);
    if (tray_) tray_->setContextMenu(menu_.get());
    emit changed();
}

void StatusItem::showConfirmation(const QString& title, const QString& body, bool untilDismissed) {
    showConfirmation(title, body, Notice{title.trimmed(), body}, untilDismissed);
}

void StatusItem::showConfirmation(const QString& title, const QString& body, const Notice& notice,
                                  bool untilDismissed) {
    tinted_ = true;
    title_ = title;
    confirmationToolTip_ = body;
    // A countdown keeps the tooltip: it is what the user is waiting on.
    if (!countdown_) {
        toolTip_ = body;
        if (tray_) tray_->setToolTip(body);
    }
    // A timeout of 0 keeps a notification, and the tray's balloon, until the user closes it.
    if (visible_)
        notify(notice.title, notice.body == notice.title ? QString() : notice.body,
               untilDismissed ? std::chrono::milliseconds(0) : notificationDuration);
    emit changed();
}

void StatusItem::showCountdown(const QString& title, const QString& body) {
    countdown_ = body;
    toolTip_ = body;
    if (tray_) tray_->setToolTip(body);
    if (visible_) notify(title, body, notificationDuration);
    emit changed();
}

void StatusItem::clearCountdown() {
    if (!countdown_) return;
    countdown_.reset();
    toolTip_ = tinted_ ? confirmationToolTip_ : restingToolTip_;
    if (tray_) tray_->setToolTip(toolTip_);
    emit changed();
}

void StatusItem::notify(const QString& title, const QString& body, std::chrono::milliseconds timeout) {
    if (notifier_) {
        QPointer<StatusItem> self(this);
        notifier_->notify(title, body, timeout, [self, title, body, timeout] {
            if (self) self->notifyWithoutService(title, body, timeout);
        });
        return;
    }
    if (tray_) notifyWithoutService(title, body, timeout);
}

bool StatusItem::hasTrayHost() const {
    // An icon the host has not embedded (yet) has no place on the screen.
    return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
           !tray_->geometry().isEmpty();
}

void StatusItem::notifyWithoutService(const QString& title, const QString& body,
                                      std::chrono::milliseconds timeout) {
    if (hasTrayHost()) {
        tray_->showMessage(title, body, QSystemTrayIcon::Information, static_cast<int>(timeout.count()));
        return;
    }
    const QByteArray line =
        (body.isEmpty() || body == title ? title : title + QStringLiteral(": ") + body).toUtf8();
    qCInfo(kpApp, "%s", line.constData());
}

void StatusItem::clearConfirmation() {
    tinted_ = false;
    title_.clear();
    if (!countdown_) {
        toolTip_ = restingToolTip_;
        if (tray_) tray_->setToolTip(toolTip_);
    }
    emit changed();
}

Task<void> StatusItem::withdrawNotification() {
    bool balloonClosed = false;
    // For a tray host without a notification service Qt draws its own balloon, a window of ours.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("QBalloonTip")) {
            widget->close();
            balloonClosed = true;
        }
    }
    bool notificationClosed = false;
    std::unique_ptr<NotificationWindowsWatch> watch;
    if (notifier_) {
        // Looked at before the service is asked to close it, while its window is still there to be found.
        if (notifier_->isShowing() && watchNotificationWindows) watch = watchNotificationWindows();
        auto withdrawing = notifier_->withdraw();
        // This item may be gone once the wait is over: nothing of it is touched after.
        notificationClosed = co_await withdrawing;
    }
    if (!balloonClosed && !notificationClosed) co_return;
    if (!balloonClosed && watch && watch->foundAny()) {
        auto clearing = watch->cleared(redrawAfterWithdrawal);
        co_await clearing;
        co_return;
    }
    auto redrawing = sleepFor(redrawAfterWithdrawal);
    co_await redrawing;
}

} // namespace kp
