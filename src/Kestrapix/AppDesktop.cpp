/*
 * Provides the desktop services the application asks for, in two halves. Alerts and the opening of
 * folders and files are done here with QMessageBox, QProcess and D-Bus; the rest is forwarded to
 * the callbacks in DesktopWindowSystem, where an unset one counts as unsupported and yields
 * nothing, false or null. runAlert(), openFolder() and revealFile() hold up the caller until they
 * have an answer or a wait runs out, while showNotice() returns at once.
 */
#include "Kestrapix/AppDesktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace kp {
namespace {

class SystemDesktop final : public AppDesktop {
public:
    explicit SystemDesktop(DesktopWindowSystem windowSystem) : windowSystem_(std::move(windowSystem)) {}

    void activate() override {
        // Null when none of the application's own windows is active; then nothing is raised.
        if (QWidget* window = QApplication::activeWindow()) {
            window->raise();
            window->activateWindow();
        }
    }

    // Returns the index of the chosen title in alert.buttons. With an empty list QMessageBox
    // supplies a button of its own, which matches none of ours, and the result is -1.
    int runAlert(const Alert& alert) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrapix"), alert.message);
        box.setInformativeText(alert.informativeText);
        // The box may arrange its buttons differently from the order in which they were added, so
        // the pointers are kept in the caller's order to turn a click back into an index.
        std::vector<QAbstractButton*> buttons;
        for (const QString& title : alert.buttons)
            buttons.push_back(box.addButton(title, QMessageBox::AcceptRole));
        if (!buttons.empty()) {
            // An index out of range is pulled to the nearest button: with two buttons, 5 becomes 1
            // and -1 becomes 0.
            const auto chosen = static_cast<std::size_t>(
                std::clamp<qsizetype>(alert.defaultButton, 0, static_cast<qsizetype>(buttons.size()) - 1));
            // The cast holds because addButton() with a title creates a QPushButton.
            box.setDefaultButton(static_cast<QPushButton*>(buttons[chosen]));
            // Several buttons share the accept role, so Qt cannot work out by itself which one
            // Escape should press.
            box.setEscapeButton(buttons.back());
        }
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box.clickedButton() == buttons[i]) return int(i);
        }
        // Closed by the window manager: the last button, the one that leads nowhere.
        return int(buttons.size()) - 1;
    }

    void showNotice(const Alert& alert) override {
        // On the heap because show() returns at once and the box must outlive this call;
        // WA_DeleteOnClose frees it. The button pressed is not reported to anyone.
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
        // Qt counts a started opener as success, and xdg-open starts whether or not anything can show a
        // folder: it only says so by its exit status (3 when it finds no file manager, 4 when the one it
        // found failed), so that is waited for. A file manager that keeps xdg-open waiting until its
        // window closes has opened the folder.
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        // Without xdg-open there is no exit status to read, so Qt's own answer has to do.
        if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        // Owned by the application and not by this call, since the opener may still be running
        // when the wait below ends. It deletes itself once it finishes.
        auto* process = new QProcess(qApp);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // A process that never started emits no finished signal, so this case needs its own
        // clean-up. Both handlers use deleteLater() because the lines below still use the object
        // after the signals have fired.
        QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) process->deleteLater();
        });
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(opener, {folder});
        // Each of the two waits can block for openerWait, so the call may take up to about six
        // seconds.
        if (!process->waitForStarted(openerWait)) return false;
        if (!process->waitForFinished(openerWait)) return true;
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }
    static constexpr int openerWait = 3000; // milliseconds

    bool revealFile(const QString& file) override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The interface expects URIs, not paths, hence the conversion.
        call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
        // Blocks for at most 3000 milliseconds. An error reply, for instance when no file manager
        // offers this service, leads to the fallback, which opens the folder without selecting the
        // file: for /tmp/a/shot.png it opens /tmp/a.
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

    std::unique_ptr<QObject> whenDestroyedFromOutside(QWidget& window, std::function<void()> gone) override {
        // A null holder tells the caller that nothing is being watched and that gone will not be
        // called.
        if (!windowSystem_.whenDestroyedFromOutside) return nullptr;
        return windowSystem_.whenDestroyedFromOutside(window, std::move(gone));
    }

    std::unique_ptr<NotificationWindowsWatch> watchNotificationWindows() override {
        return windowSystem_.watchNotificationWindows ? windowSystem_.watchNotificationWindows() : nullptr;
    }

private:
    DesktopWindowSystem windowSystem_;
};

} // namespace

std::unique_ptr<AppDesktop> makeSystemDesktop(DesktopWindowSystem windowSystem) {
    return std::make_unique<SystemDesktop>(std::move(windowSystem));
}

} // namespace kp
