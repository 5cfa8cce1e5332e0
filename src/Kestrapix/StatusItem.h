#pragma once
// The application's item in the tray: its icon, the title and tint of a confirmation flash, the tooltip
// and the status menu. The item keeps the title itself because a tray icon cannot show text: the flash
// shows as the icon's tooltip and a short desktop notification instead. The notification goes to the
// desktop's notification service; without one, to the tray's own balloon; without a tray host either, to
// standard error and the system log, so that a confirmation is never lost without a trace.

#include "KPPlatform/Task.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace kp {

class DesktopNotifier;
class NotificationWindowsWatch;

class StatusItem final : public QObject {
    Q_OBJECT

public:
    // `showInTray` false keeps the item off the tray (tests, and sessions that want no icon drawn).
    // `notifier`, when given, must outlive the item; without it and without a tray nothing is shown.
    explicit StatusItem(bool showInTray, DesktopNotifier* notifier = nullptr, QObject* parent = nullptr);
    ~StatusItem() override;

    // The application's own tray icon: a viewfinder drawn in the current text colour's contrast.
    static QIcon menuBarIcon();

    [[nodiscard]] const QString& title() const { return title_; }
    [[nodiscard]] const QString& toolTip() const { return toolTip_; }
    [[nodiscard]] bool isTinted() const { return tinted_; }
    [[nodiscard]] bool isVisible() const { return visible_; }
    [[nodiscard]] QMenu* menu() const { return menu_.get(); }
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return tray_.get(); }

    // The resting tooltip, shown whenever no confirmation is.
    void setToolTip(const QString& text);
    void setVisible(bool visible);
    void setMenu(std::unique_ptr<QMenu> menu);
    // The flash: accent tint, the title, and the body as tooltip; the tray also shows a notification of
    // the title and body, or of `notice` where the flash's title differs from what the desktop should say
    // (a save flashes its file name, its notification says "Saved" and names the file once). With
    // `untilDismissed` the notification stays until the user closes it or it is withdrawn.
    struct Notice {
        QString title, body;
    };
    void showConfirmation(const QString& title, const QString& body, bool untilDismissed = false);
    void showConfirmation(const QString& title, const QString& body, const Notice& notice,
                          bool untilDismissed = false);
    // Back to the icon alone and the resting tooltip.
    void clearConfirmation();
    // A countdown step: `body` is the tooltip until the countdown ends, and shows as a notification
    // (taking the place of the previous step's) while the icon is shown.
    void showCountdown(const QString& title, const QString& body);
    // The countdown ended: the tooltip is what it would be without it.
    void clearCountdown();
    [[nodiscard]] const std::optional<QString>& countdown() const { return countdown_; }
    // Takes the confirmation's notification off the screen, so that a capture about to read the screen
    // does not show it. Ends once it is gone, at once when none is showing.
    Task<void> withdrawNotification();

    // How long the screen is given to redraw what a withdrawn notification covered, where its windows
    // cannot be watched leaving, and the most a watch waits.
    static constexpr std::chrono::milliseconds redrawAfterWithdrawal{150};
    // The notification service's windows on screen, watched from before a withdrawal to the screen's redraw;
    // none where the window system cannot show them leaving.
    std::function<std::unique_ptr<NotificationWindowsWatch>()> watchNotificationWindows;

signals:
    void changed();
    // The user closed the notification showing (or clicked the tray's own balloon, which closes it).
    void notificationDismissed();

private:
    void notify(const QString& title, const QString& body, std::chrono::milliseconds timeout);
    // The tray's own balloon, or with no tray host, standard error and the system log.
    void notifyWithoutService(const QString& title, const QString& body, std::chrono::milliseconds timeout);
    [[nodiscard]] bool hasTrayHost() const;

    DesktopNotifier* notifier_;
    QString title_;
    QString restingToolTip_ = QStringLiteral("Kestrapix");
    QString toolTip_ = restingToolTip_;
    // The confirmation's tooltip while one flashes.
    QString confirmationToolTip_;
    std::optional<QString> countdown_;
    bool tinted_ = false;
    bool visible_ = true;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace kp
