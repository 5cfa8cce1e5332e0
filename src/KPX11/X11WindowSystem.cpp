/*
 * Links the application's widgets and images to the X11 helpers, mostly by turning a widget into
 * its native window id and passing that on. The functions that take a window or a key event first
 * make sure there is an X11 session, so callers need not ask which platform is running. The
 * destroy watch is an object instead of a call, because it must listen for as long as its holder
 * wants.
 */
#include "KPX11/X11WindowSystem.h"

#include "KPX11/ClipboardWriter.h"
#include "KPX11/X11EventFilter.h"
#include "KPX11/X11FirstFrame.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"

#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace kp::X11WindowSystem {

namespace {

class DestroyWatch final : public QObject {
public:
    // The handler asks for internalWinId() because winId() would create a native window for a
    // widget that has none.
    DestroyWatch(QWidget& window, std::function<void()> gone) : window_(&window), gone_(std::move(gone)) {
        events_.addHandler(XCB_DESTROY_NOTIFY, [this](const xcb_generic_event_t& event) {
            const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            // Only a window that still has its native window: Qt destroying its own gives no cause.
            const WId own = window_ ? window_->internalWinId() : 0;
            // The exchange empties gone_ before the call, so a second notice finds nothing to
            // call, even if it arrives while the callback is still running.
            if (own != 0 && destroyed.window == own && gone_) std::exchange(gone_, nullptr)();
            return false;
        });
    }

private:
    // Becomes null when the widget is deleted, so a late event compares against 0 and is ignored.
    QPointer<QWidget> window_;
    std::function<void()> gone_;
    // Declared last and so destroyed first, while the members its handler uses still exist.
    X11EventFilter events_;
};

} // namespace

bool copyImage(const RasterImage& image) {
    return ClipboardWriter::copy(image).has_value();
}

void setTaskbarEntry(QWidget& window, bool shown) {
    const auto session = X11Session::fromApplication();
    if (!session) return;
    // winId() creates the native window if the widget has none yet, so the state can be set before
    // the first show.
    X11Windows::setSkipTaskbar(*session, static_cast<xcb_window_t>(window.winId()), !shown);
}

void showFrameAhead(QWidget& window, const QImage& frame) {
    const auto session = X11Session::fromApplication();
    if (!session) return;
    (void)X11FirstFrame::put(*session, static_cast<xcb_window_t>(window.winId()), frame);
}

bool capsLockHeld(const QKeyEvent& key) {
    if (!X11Session::fromApplication()) return false;
    // On X11 the native modifiers are the event's state mask, where the lock bit stands for Caps
    // Lock. Elsewhere the same bit can mean something else, hence the session check first.
    return (key.nativeModifiers() & XCB_MOD_MASK_LOCK) != 0;
}

std::unique_ptr<QObject> whenDestroyedFromOutside(QWidget& window, std::function<void()> gone) {
    if (!X11Session::fromApplication()) return nullptr;
    return std::make_unique<DestroyWatch>(window, std::move(gone));
}

} // namespace kp::X11WindowSystem
