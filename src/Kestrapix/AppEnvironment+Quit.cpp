#include "Kestrapix/AppEnvironment.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kp {

namespace {

// Ctrl+Q closes the window in front instead of quitting: quitting a tray application by a reflex would
// take its hot keys away unnoticed. Only plain Ctrl+Q matches: any other modifier, or Caps Lock, passes.
class QuitShortcutFilter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isPlainControlQ(*key)) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Claimed here, so that no shortcut of a window takes the key before its press reaches us.
            event->accept();
            return true;
        }
        QWidget* window = QApplication::activeWindow();
        if (!window) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) window = widget->window();
        }
        if (window && isClosable(*window)) window->close(); // its close event may still refuse
        return true;
    }

private:
    static bool isPlainControlQ(const QKeyEvent& key) {
        if (key.key() != Qt::Key_Q || key.modifiers() != Qt::ControlModifier) return false;
        // X's Lock bit; Qt reports no modifier for Caps Lock.
        constexpr quint32 lockMask = 0x2;
        if (QGuiApplication::platformName() == u"xcb" && (key.nativeModifiers() & lockMask)) return false;
        return true;
    }
    static bool isClosable(const QWidget& window) {
        const Qt::WindowFlags flags = window.windowFlags();
        return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
    }
};

} // namespace

void AppEnvironment::installQuitShortcutPolicy() {
    if (quitShortcutMonitor_) return;
    quitShortcutMonitor_ = std::make_unique<QuitShortcutFilter>();
    qApp->installEventFilter(quitShortcutMonitor_.get());
}

void AppEnvironment::removeQuitShortcutPolicy() {
    if (!quitShortcutMonitor_) return;
    if (qApp) qApp->removeEventFilter(quitShortcutMonitor_.get());
    quitShortcutMonitor_.reset();
}

} // namespace kp
