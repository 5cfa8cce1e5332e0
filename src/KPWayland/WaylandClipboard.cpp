#include "KPWayland/WaylandClipboard.h"

#include "KPImaging/ImageCodec.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QRasterWindow>
#include <QTimer>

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

} // namespace

bool copyImage(const RasterImage& image) {
    auto png = ImageCodec::encode(image, ImageFormat::png, 0.9);
    if (!png) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;

    std::unique_ptr<QRasterWindow> holder;
    if (!QGuiApplication::focusWindow()) {
        holder = std::make_unique<QRasterWindow>();
        holder->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        holder->setTitle(QStringLiteral("Kestrapix"));
        holder->resize(1, 1);
        holder->show();
        holder->requestActivate();
        if (!waitUntil([&] { return holder->isActive(); }, 2000)) return false;
    }
    auto* data = new QMimeData; // the clipboard takes ownership
    data->setData(QStringLiteral("image/png"), *png);
    QPointer<QMimeData> handedOver(data);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    const bool accepted = handedOver && clipboard->mimeData(QClipboard::Clipboard) == handedOver.data() &&
                          clipboard->ownsClipboard();
    // The offer stays with the program, not with the window: the window may go.
    return accepted;
}

} // namespace kp::WaylandClipboard
