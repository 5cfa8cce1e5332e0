// The canvas as the editor window shows it: a whole repaint of a 1440 x 900 view over a 5120 x 2880 shot
// with 50 annotations of mixed kinds or none (as the editor first opens), at zooms from 0.05 to 32 (the
// pixel grid shows at 32); and one drag step of a selected annotation among 200, from the mouse event
// through the canvas's own input handling to the repaint that Qt makes of what it marked dirty. A pan
// step moves what stays in view and draws the rest.
//
// The backing scale is the window's own: run once as it is and once with QT_SCALE_FACTOR=2 (the `scale`
// counter says which). Without QT_QPA_PLATFORM set it paints on the offscreen platform; under
// scripts/xharness with QT_QPA_PLATFORM=xcb it paints and flushes to the X server.
#include "../BenchMain.h"
#include "KPAnnotations/ArrowBody.h"
#include "KPAnnotations/ConcealBody.h"
#include "KPAnnotations/CounterBody.h"
#include "KPAnnotations/FreehandBody.h"
#include "KPAnnotations/HighlighterBody.h"
#include "KPAnnotations/LineBody.h"
#include "KPAnnotations/MagnifierBody.h"
#include "KPAnnotations/OvalBody.h"
#include "KPAnnotations/RectangleBody.h"
#include "KPAnnotations/TextBody.h"
#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/ToolController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace kp {
namespace {

constexpr int imageWidth = 5120;
constexpr int imageHeight = 2880;

// A window-like screenshot: a title bar, a sidebar, lines of text and a band of photo-like noise.
RasterImage screenshot() {
    QImage image(imageWidth, imageHeight, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, imageWidth, 120), QColor(40, 44, 52));
    painter.fillRect(QRect(0, 120, 800, imageHeight), QColor(228, 230, 235));
    QFont font("DejaVu Sans");
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    for (int y = 200; y < imageHeight; y += 56)
        painter.drawText(1000, y,
                         QStringLiteral("Quarterly report · figures as of 2026-12-31 · all regions"));
    painter.end();
    std::mt19937 random(5);
    for (int y = 1800; y < 2300; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 2600; x < imageWidth; ++x) {
            const auto v = static_cast<uchar>(random());
            row[4 * x] = v, row[4 * x + 1] = uchar(v / 2 + 60), row[4 * x + 2] = uchar(255 - v);
        }
    }
    return RasterImage(std::move(image), PixelScale::x2);
}

// `count` annotations of every drawn kind, a few concealments and a magnifier, the same every run. A
// fifth of them sit around the centre, where the high zooms look.
void annotate(DocumentStore& store, int count) {
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    const ImagePoint center(imageWidth / 2.0, imageHeight / 2.0);
    for (int i = 0; i < count; ++i) {
        const bool central = i % 5 == 0;
        const double spread = central ? 60 : 1;
        const ImagePoint a =
            central ? ImagePoint(center.x.value + (unit(random) - 0.5) * spread,
                                 center.y.value + (unit(random) - 0.5) * spread)
                    : ImagePoint(unit(random) * imageWidth * 0.9, unit(random) * imageHeight * 0.9);
        const double size = central ? 30 : 120 + 300 * unit(random);
        const ImagePoint b(a.x.value + size, a.y.value + size * 0.6);
        const ImageRect box(a, b);
        AnnotationStyle style = ToolController::defaultStyle;
        style.color = RGBAColor::palette[static_cast<std::size_t>(i) % RGBAColor::palette.size()];
        style.fill = i % 3 ? FillMode::none : FillMode::translucent;
        std::vector<ImagePoint> stroke;
        for (int j = 0; j < 40; ++j)
            stroke.emplace_back(a.x.value + size * j / 40.0, a.y.value + size * 0.3 * std::sin(j * 0.4));
        switch (i % 12) {
        case 0:
            store.add(ArrowBody(a, b, 0.2, false), style);
            break;
        case 1:
            store.add(RectangleBody(box, 8), style);
            break;
        case 2:
            store.add(OvalBody(box), style);
            break;
        case 3:
            store.add(LineBody(a, b), style);
            break;
        case 4:
            store.add(TextBody(QStringLiteral("Note %1").arg(i), a, b, true), style);
            break;
        case 5:
            store.add(CounterBody(a, i), style);
            break;
        case 6:
            store.add(FreehandBody(stroke), style);
            break;
        case 7:
            store.add(HighlighterBody(stroke), style);
            break;
        case 8:
            store.add(ConcealBody(box, ConcealMode::pixelate, 14), style);
            break;
        case 9:
            store.add(ConcealBody(box, ConcealMode::blur, 14), style);
            break;
        case 10:
            store.add(ArrowBody(a, b, 0, true), style);
            break;
        default:
            // One magnifier; the other places of its kind get a square box.
            if (i == 11)
                store.add(MagnifierBody(box, 2, true), style);
            else
                store.add(RectangleBody(box, 0), style);
            break;
        }
    }
    store.select(std::nullopt);
}

// The window's collaborators and its canvas, shown at 1440 x 900 view points.
struct Editor {
    explicit Editor(int annotations) : store(screenshot(), false), tools(store), canvas(store.raster()) {
        annotate(store, annotations);
        canvas.setStore(&store);
        canvas.setTools(&tools);
        canvas.resize(1440, 900);
        canvas.show();
        QApplication::processEvents();
        canvas.refreshAnnotations();
        QApplication::processEvents();
    }
    DocumentStore store;
    ToolController tools;
    CanvasView canvas;
};

// Each benchmark's editor, made on its first run and kept for the others. They are widgets, so they go
// before the application does, never with the program's statics after it.
std::map<std::string, std::unique_ptr<Editor>> editors;

Editor& editorFor(const std::string& benchmark, int annotations) {
    auto& editor = editors[benchmark];
    if (!editor) editor = std::make_unique<Editor>(annotations);
    return *editor;
}

// Lets the work a paint starts in the background land first (the reduced copy is compressed once
// shown), so that the steps measure the canvas as it stays.
void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    QApplication::processEvents();
}

void counters(benchmark::State& state, const CanvasView& canvas) {
    state.counters["scale"] = canvas.devicePixelRatioF();
    state.counters["zoom"] = canvas.canvasTransform().zoom();
}

// The zooms measured, in hundredths, as range(0).
void atZoomStops(benchmark::internal::Benchmark* b) {
    b->ArgName("zoom%")->Arg(5)->Arg(25)->Arg(100)->Arg(400)->Arg(3200)->Unit(benchmark::kMillisecond);
}

// range(0): the zoom in hundredths.
void repaints(benchmark::State& state, const std::string& benchmark, int annotations) {
    Editor& editor = editorFor(benchmark, annotations);
    editor.canvas.zoomAboutCentre(double(state.range(0)) / 100.0);
    QApplication::processEvents();
    settle();
    for (auto _ : state)
        editor.canvas.repaint();
    counters(state, editor.canvas);
}
void BM_Repaint(benchmark::State& state) {
    repaints(state, "BM_Repaint", 50);
}
BENCHMARK(BM_Repaint)->Apply(atZoomStops);
// A shot as the editor first opens it, with nothing drawn on it yet.
void BM_RepaintWithoutAnnotations(benchmark::State& state) {
    repaints(state, "BM_RepaintWithoutAnnotations", 0);
}
BENCHMARK(BM_RepaintWithoutAnnotations)->Apply(atZoomStops);

class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w.mapTo(w.window(), at), w.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// One notch of the wheel, alternately down and up, at range(0) hundredths: the view pans, so what stays in
// view is moved and the strip that comes into view is drawn afresh, with every annotation crossing it.
void panSteps(benchmark::State& state, const std::string& benchmark, int annotations) {
    Editor& editor = editorFor(benchmark, annotations);
    CanvasView& canvas = editor.canvas;
    // From the centre of the shot, whatever the last run left.
    canvas.zoomToFit();
    canvas.zoomAboutCentre(double(state.range(0)) / 100.0);
    QApplication::processEvents();
    settle();
    PaintCounter paints;
    canvas.installEventFilter(&paints);
    const QPointF at(720, 450);
    int notches = -120;
    for (auto _ : state) {
        QWheelEvent wheel(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas, &wheel);
        canvas.repaint();
        notches = -notches;
    }
    state.counters["paints"] = benchmark::Counter(paints.paints, benchmark::Counter::kAvgIterations);
    counters(state, canvas);
    canvas.removeEventFilter(&paints);
}
void BM_PanStep(benchmark::State& state) {
    panSteps(state, "BM_PanStep", 50);
}
BENCHMARK(BM_PanStep)->Apply(atZoomStops);
void BM_PanStepWithoutAnnotations(benchmark::State& state) {
    panSteps(state, "BM_PanStepWithoutAnnotations", 0);
}
BENCHMARK(BM_PanStepWithoutAnnotations)->Apply(atZoomStops);

// One mouse move of a drag that moves the selected annotation, at the zoom the window opens with (the
// shot fitted) or range(0) hundredths; the repaint is the one Qt makes of the regions the move marked.
void BM_DragStep(benchmark::State& state) {
    Editor& editor = editorFor("BM_DragStep", 200);
    CanvasView& canvas = editor.canvas;
    if (state.range(0) > 0) {
        canvas.zoomAboutCentre(double(state.range(0)) / 100.0);
    } else {
        canvas.zoomToFit();
    }
    editor.tools.setTool(EditorTool::select());
    // A box of its own, a quarter into the view and clear of the pile in the middle, so that the press
    // takes it and not a neighbour.
    const QPointF press(360, 225);
    const ImagePoint center = canvas.imagePoint(press);
    editor.store.add(RectangleBody(ImageRect(center.x.value - 20, center.y.value - 20, 40, 40), 0),
                     ToolController::defaultStyle);
    editor.store.select(std::nullopt);
    canvas.refreshAnnotations();
    QApplication::processEvents();

    PaintCounter paints;
    canvas.installEventFilter(&paints);
    QPointF at = press;
    send(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();
    settle();
    paints.paints = 0;
    double step = 1;
    for (auto _ : state) {
        if (at.x() > press.x() + 180 || at.x() < press.x() - 180) step = -step;
        at += QPointF(step, 0.5 * step);
        send(canvas, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents();
    }
    state.counters["paints"] = benchmark::Counter(paints.paints, benchmark::Counter::kAvgIterations);
    counters(state, canvas);
    canvas.removeEventFilter(&paints);
    send(canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    editor.store.undo();
    editor.store.undo();
    QApplication::processEvents();
}
BENCHMARK(BM_DragStep)->ArgName("zoom%")->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kp

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int status = kp::bench::runBenchmarks(argc, argv);
    kp::editors.clear();
    return status;
}
