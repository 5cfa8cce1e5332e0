#pragma once
// Input of the GNOME session's own: keys and the pointer through Mutter's remote desktop interface.

#include "../EventPump.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace kp::test {

// Keys and the pointer through the compositor's own remote desktop interface, which GNOME Shell serves on
// the session bus without a dialog: the session ends with this connection. The headless seat has no
// keyboard until the session's first key, which programs then take up: a Shift goes first.
class MutterInput {
public:
    static constexpr const char* service = "org.gnome.Mutter.RemoteDesktop";
    // `layout`: the monitor's size in the compositor's layout, in logical pixels.
    explicit MutterInput(QSize layout = {1920, 1080}) : layout_(layout) {
        const QDBusReply<QDBusObjectPath> created =
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession"));
        if (!created.isValid()) return;
        session_ = created.value().path();
        ready_ = call("Start", {});
        ready_ = press({shift});
        pump(300);
    }
    ~MutterInput() {
        if (ready_) call("Stop", {});
    }
    bool isReady() const { return ready_; }
    // X keysyms, held in turn and let go in reverse.
    bool press(const std::vector<unsigned>& keysyms) {
        bool ok = ready_;
        for (unsigned k : keysyms)
            ok = ok && call("NotifyKeyboardKeysym", {k, true});
        for (auto k = keysyms.rbegin(); k != keysyms.rend(); ++k)
            ok = ok && call("NotifyKeyboardKeysym", {*k, false});
        return ok;
    }
    // Absolute motion needs a screen cast stream of its own: the pointer is pushed into the monitor's
    // bottom-right corner first, where the compositor stops it, and moved from there (the top-left one is
    // the shell's hot corner, whose barrier holds the pointer back). Positions are in the layout.
    bool move(QPoint to) {
        if (!at_) {
            if (!call("NotifyPointerMotionRelative", {100000.0, 100000.0})) return false;
            at_ = QPoint(layout_.width() - 1, layout_.height() - 1);
        }
        const QPoint by = to - *at_;
        if (!call("NotifyPointerMotionRelative", {double(by.x()), double(by.y())})) return false;
        at_ = to;
        pump(20);
        return true;
    }
    // In steps, as a hand moves: an overlay follows motion, not jumps alone.
    bool drag(QPoint from, QPoint to) {
        bool ok = move(from - QPoint(5, 5));
        pump(100);
        ok = ok && move(from);
        pump(100);
        ok = ok && button(true);
        for (int i = 1; ok && i <= 8; ++i) {
            pump(30);
            ok = move(from + (to - from) * i / 8);
        }
        pump(100);
        return ok && button(false);
    }

private:
    static constexpr int leftButton = 0x110; // BTN_LEFT
    static constexpr unsigned shift = 0xffe1;
    bool button(bool pressed) { return call("NotifyPointerButton", {leftButton, pressed}); }
    bool call(const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, session_, "org.gnome.Mutter.RemoteDesktop.Session", method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000).type() ==
               QDBusMessage::ReplyMessage;
    }
    QSize layout_;
    QString session_;
    bool ready_ = false;
    std::optional<QPoint> at_;
};

} // namespace kp::test
