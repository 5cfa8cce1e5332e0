#include "Kestrapix/AppDesktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace kp {
namespace {

class SystemDesktop final : public AppDesktop {
public:
    explicit SystemDesktop(DesktopWindowSystem windowSystem) : windowSystem_(std::move(windowSystem)) {}

    void activate() override {
        if (QWidget* window = QApplication::activeWindow()) {
            window->raise();
            window->activateWindow();
        }
    }

    int runAlert(const Alert& alert) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrapix"), alert.message);
        box.setInformativeText(alert.informativeText);
        std::vector<QAbstractButton*> buttons;
        for (const QString& title : alert.buttons)
            buttons.push_back(box.addButton(title, QMessageBox::AcceptRole));
        if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box.clickedButton() == buttons[i]) return int(i);
        }
        // Closed by the window manager: the last button, the one that leads nowhere.
        return int(buttons.size()) - 1;
    }

    void showNotice(const Alert& alert) override {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrapix"), alert.message);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->setInformativeText(alert.informativeText);
        for (const QString& title : alert.buttons)
            box->addButton(title, QMessageBox::AcceptRole);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->show();
    }

    bool copyImage(const RasterImage& image) override {
        return windowSystem_.copyImage && windowSystem_.copyImage(image);
    }

    bool openFolder(const QString& folder) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }

    bool revealFile(const QString& file) override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
        return openFolder(QFileInfo(file).absolutePath());
    }

    void setTaskbarEntry(QWidget& window, bool shown) override {
        if (windowSystem_.setTaskbarEntry) windowSystem_.setTaskbarEntry(window, shown);
    }

    void showFrameAhead(QWidget& window, const QImage& frame) override {
        if (windowSystem_.showFrameAhead) windowSystem_.showFrameAhead(window, frame);
    }

    bool capsLockHeld(const QKeyEvent& key) override {
        return windowSystem_.capsLockHeld && windowSystem_.capsLockHeld(key);
    }

private:
    DesktopWindowSystem windowSystem_;
};

} // namespace

std::unique_ptr<AppDesktop> makeSystemDesktop(DesktopWindowSystem windowSystem) {
    return std::make_unique<SystemDesktop>(std::move(windowSystem));
}

} // namespace kp
