#include "KPWayland/WaylandClipboard.h"

#include "KPImaging/ImageCodec.h"
#include "KPWayland/DataControlClipboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>
#include <QTimer>

#include <functional>
#include <memory>

namespace kp::WaylandClipboard {

namespace {

// Waits, the event loop running, until `done` holds or the time is up.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= milliseconds) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

// Through Qt's clipboard, from a focused surface of ours. The compositor may still refuse the offer (Qt
// sends the serial of our last input event, none when the capture came from the tray), and says nothing
// when it does: only the selection it announces back to the focused program shows that it took it. The
// compositor also announces the selection another program holds whenever a surface of ours gains the
// focus, and that must not pass for the answer to our own offer. `ownWindow`: through a window of its
// own even where another of ours has the focus.
bool offerFromFocus(std::unique_ptr<QMimeData> offered, bool ownWindow) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    int changes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(clipboard, &QClipboard::dataChanged, [&] { ++changes; });
    std::unique_ptr<QRasterWindow> holder;
    if (ownWindow || !QGuiApplication::focusWindow()) {
        holder = std::make_unique<QRasterWindow>();
        holder->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        holder->setTitle(QStringLiteral("Kestrapix"));
        holder->resize(1, 1);
        holder->show();
        holder->requestActivate();
        if (!waitUntil([&] { return holder->isActive(); }, 2000)) {
            QObject::disconnect(counting);
            return false;
        }
        // The announcement that comes with the focus follows it closely; the clipboard may be empty and
        // have none.
        waitUntil([&] { return changes > 0; }, 250);
    }
    const QMimeData* ours = offered.get();
    clipboard->setMimeData(offered.release(), QClipboard::Clipboard); // the clipboard takes ownership
    // Qt tells of its own offer at once, within the call; the compositor's answer comes after. The
    // answer counts only while the offer on Qt's side is still ours: a refused offer that another
    // program's selection replaced is not.
    const int told = changes;
    const auto ownOffer = [&] {
        return clipboard->ownsClipboard() && clipboard->mimeData(QClipboard::Clipboard) == ours;
    };
    const bool announced = waitUntil([&] { return changes > told && ownOffer(); }, 1000);
    QObject::disconnect(counting);
    // The offer stays with the program, not with the window: the window may go.
    return announced && ownOffer();
}

bool copyThroughFocus(const std::function<std::unique_ptr<QMimeData>()>& offer) {
    const bool focused = QGuiApplication::focusWindow() != nullptr;
    if (offerFromFocus(offer(), false)) return true;
    // The window of ours that had the focus may be on its way out (an overlay closing with the capture),
    // and the compositor's focus with it: a window of the copy's own takes it.
    return focused && offerFromFocus(offer(), true);
}

} // namespace

bool copyImage(const RasterImage& image) {
    auto png = ImageCodec::encode(image, ImageFormat::png, 0.9);
    if (!png) return false;
    if (DataControlClipboard* own = DataControlClipboard::instance())
        return own->offer(*png, {QByteArrayLiteral("image/png")});
    return copyThroughFocus([&] {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("image/png"), *png);
        return data;
    });
}

bool copyText(const QString& text) {
    if (DataControlClipboard* own = DataControlClipboard::instance()) {
        // The names programs ask plain text by, the older ones included; the bytes are UTF-8 for each.
        return own->offer(text.toUtf8(), {QByteArrayLiteral("text/plain;charset=utf-8"),
                                          QByteArrayLiteral("text/plain"), QByteArrayLiteral("UTF8_STRING"),
                                          QByteArrayLiteral("STRING"), QByteArrayLiteral("TEXT")});
    }
    return copyThroughFocus([&] {
        auto data = std::make_unique<QMimeData>();
        data->setText(text);
        return data;
    });
}

} // namespace kp::WaylandClipboard
