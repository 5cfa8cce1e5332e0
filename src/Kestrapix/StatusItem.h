#pragma once
// The application's item in the tray: its icon, the title and tint of a confirmation flash, the tooltip
// and the status menu. The item keeps the title itself because a tray icon cannot show text: the tray
// shows the flash as the icon's tooltip and a short desktop notification instead. Without a tray host the
// item still exists and keeps its state; nothing is drawn.

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kp {

class StatusItem final : public QObject {
    Q_OBJECT

public:
    // `showInTray` false keeps the item off the tray (tests, and sessions that want no icon drawn).
    explicit StatusItem(bool showInTray, QObject* parent = nullptr);
    ~StatusItem() override;

    // The application's own tray icon: a viewfinder drawn in the current text colour's contrast.
    static QIcon menuBarIcon();

    [[nodiscard]] const QString& title() const { return title_; }
    [[nodiscard]] const QString& toolTip() const { return toolTip_; }
    [[nodiscard]] bool isTinted() const { return tinted_; }
    [[nodiscard]] bool isVisible() const { return visible_; }
    [[nodiscard]] QMenu* menu() const { return menu_.get(); }
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return tray_.get(); }

    void setToolTip(const QString& text);
    void setVisible(bool visible);
    void setMenu(std::unique_ptr<QMenu> menu);
    // The flash: accent tint, the title, and the body as tooltip; the tray also shows a notification.
    void showConfirmation(const QString& title, const QString& body);
    // Back to the icon alone; the tooltip keeps the last body.
    void clearConfirmation();

signals:
    void changed();

private:
    QString title_;
    QString toolTip_ = QStringLiteral("Kestrapix");
    bool tinted_ = false;
    bool visible_ = true;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace kp
