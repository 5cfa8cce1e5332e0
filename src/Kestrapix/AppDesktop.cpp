#include "Kestrapix/AppDesktop.h"

#include "KPX11/ClipboardWriter.h"
#include "KPX11/X11FirstFrame.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"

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
        // Escape answers as closing the box does: with the last button, the one that leads nowhere.
        if (!buttons.empty()) box.setEscapeButton(buttons.back());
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

    bool copyImage(const RasterImage& image) override { return ClipboardWriter::copy(image).has_value(); }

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
        // Other window systems have no such state to set.
        const auto session = X11Session::fromApplication();
        if (!session) return;
        X11Windows::setSkipTaskbar(*session, static_cast<xcb_window_t>(window.winId()), !shown);
    }

    void showFrameAhead(QWidget& window, const QImage& frame) override {
        const auto session = X11Session::fromApplication();
        if (!session) return;
        (void)X11FirstFrame::put(*session, static_cast<xcb_window_t>(window.winId()), frame);
    }
};

} // namespace

std::unique_ptr<AppDesktop> makeSystemDesktop() {
    return std::make_unique<SystemDesktop>();
}

} // namespace kp
