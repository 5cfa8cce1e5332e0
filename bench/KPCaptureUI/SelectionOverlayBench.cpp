// One pointer move over a 3840 x 2160 display's selection overlay: painting what the move changes, against
// painting the whole overlay, with and without a selection.

#include "../BenchMain.h"
#include "KPCaptureUI/SelectionOverlayWindow.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

namespace kp {
namespace {

// Sends synthetic mouse events to a selection overlay view and renders it into an image in memory.
// Each iteration moves the pointer once, joins the decoration regions from before and after the
// move, and paints that union or the full rectangle, so event handling is timed in both cases. The
// runs share one frozen picture.
constexpr int width = 3840;
constexpr int height = 2160;

RasterImage frozenPicture() {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // The varying part peaks at 3839 * 7 + 2159 * 13 = 54940, far below the top byte, which is
        // alpha on a little-endian machine and so stays 255.
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | quint32(x * 7 + y * 13);
    }
    return RasterImage(std::move(image), PixelScale(1));
}

void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// range(0): 1 repaints only the changed region, 0 the whole overlay; range(1): 1 drags a selection.
void pointerMove(benchmark::State& state) {
    static const RasterImage picture = frozenPicture();
    SelectionOverlayView view(picture, QSizeF(width, height));
    QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
    const bool partial = state.range(0) != 0;
    const bool dragging = state.range(1) != 0;
    if (dragging) send(view, QEvent::MouseButtonPress, {1000, 600}, Qt::LeftButton);
    double x = 1400;
    for (auto _ : state) {
        x = x > 2400 ? 1400 : x + 7;
        // Read before the move, because the target keeps its pixels between iterations and the old
        // decorations would otherwise stay in it.
        QRegion region = view.decorations();
        send(view, QEvent::MouseMove, {x, 900}, dragging ? Qt::LeftButton : Qt::NoButton);
        region += view.decorations();
        // QWidget::render takes an empty region to mean the whole widget.
        view.render(&target, QPoint(), partial ? region : QRegion(view.rect()), QWidget::DrawChildren);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(pointerMove)
    ->ArgNames({"partial", "drag"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kp

int main(int argc, char** argv) {
    return kp::bench::main<QApplication>(argc, argv);
}
