#pragma once
// Keys and the pointer of a GNOME session (scripts/gharness), through the compositor's own remote desktop
// interface, which GNOME Shell serves on the session bus without a dialog.

#include "../EventPump.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QPointF>
#include <QSize>

#include <optional>
#include <vector>

namespace kp::test {

// X keysyms.
inline constexpr unsigned keyReturn = 0xff0d, keyEscape = 0xff1b, keyTab = 0xff09, keyDown = 0xff54,
                          keyControl = 0xffe3, keyShift = 0xffe1, keySpace = 0x20, keyS = 0x73;

// One remote desktop session of the compositor's: it ends with this object.
class MutterInput {
public:
    static constexpr const char* service = "org.gnome.Mutter.RemoteDesktop";
    // The headless seat has no keyboard until the session's first key, which programs take up rather
    // than type: by default a Shift goes first, and a moment passes. Keys counted with their first one
    // taken up, for a dialog that has the keyboard already, want no Shift before them: `FirstKey::none`.
    enum class FirstKey { shift, none };
    // `layout`: the monitor's size in points, which the pointer moves by; `pixelsPerPoint` where the
    // compositor lays the monitor out in its pixels, so that its last pixel is less than a point wide.
    explicit MutterInput(QSize layout = {1920, 1080}, int pixelsPerPoint = 1,
                         FirstKey first = FirstKey::shift)
        : layout_(layout), lastPixel_(1.0 / pixelsPerPoint) {
        const QDBusReply<QDBusObjectPath> created =
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession"));
        if (!created.isValid()) return;
        session_ = created.value().path();
        ready_ = call("Start", {});
        if (first == FirstKey::none) return;
        ready_ = press({keyShift});
        pump(300);
    }
    explicit MutterInput(FirstKey first) : MutterInput({1920, 1080}, 1, first) {}
    ~MutterInput() {
        if (ready_) call("Stop", {});
    }
    MutterInput(const MutterInput&) = delete;
    MutterInput& operator=(const MutterInput&) = delete;

    bool isReady() const { return ready_; }
    // Held in turn and let go in reverse.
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
            at_ = QPointF(layout_.width() - lastPixel_, layout_.height() - lastPixel_);
        }
        const QPointF by = to - *at_;
        if (!call("NotifyPointerMotionRelative", {by.x(), by.y()})) return false;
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
    bool button(bool pressed) { return call("NotifyPointerButton", {leftButton, pressed}); }
    bool call(const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, session_, "org.gnome.Mutter.RemoteDesktop.Session", method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000).type() ==
               QDBusMessage::ReplyMessage;
    }
    QSize layout_;
    double lastPixel_;
    QString session_;
    bool ready_ = false;
    std::optional<QPointF> at_;
};

} // namespace kp::test
