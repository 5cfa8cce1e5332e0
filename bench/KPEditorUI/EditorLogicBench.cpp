// One drag step of a move among 200 annotations (the snap lines alone, and the whole step through the
// tool controller and the store), and one pointer move of the measurement controller over a 5120 x 2880
// raster, with the pixel buffer in place and right after a click that changed the selection.

#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/SnapEngine.h"
#include "KPEditorUI/ToolController.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace kp;

constexpr int annotationCount = 200;

RasterImage whiteImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    return RasterImage(std::move(image), PixelScale::x2);
}

// 200 boxes strewn over a 2880 x 1800 shot, the same every run.
void addBoxes(DocumentStore& store) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> x(0, 2700), y(0, 1650), side(20, 180);
    AnnotationStyle style = ToolController::defaultStyle;
    style.fill = FillMode::translucent;
    for (int i = 0; i < annotationCount; ++i)
        store.add(RectangleBody(ImageRect(x(random), y(random), side(random), side(random)), 0), style);
    store.select(std::nullopt);
}

// Pointer positions of a drag across the shot, one per step.
std::vector<ImagePoint> dragPath(int steps) {
    std::vector<ImagePoint> path;
    for (int i = 0; i < steps; ++i)
        path.emplace_back(100 + 2.7 * i, 80 + 1.6 * i);
    return path;
}

void BM_SnapLinesOfOneDragStep(benchmark::State& state) {
    DocumentStore store(whiteImage(2880, 1800), false);
    addBoxes(store);
    const AnnotationID moving = store.annotations().all().front().id;
    SnapEngine snap(store.annotations().snapCandidates(moving), store.raster().bounds(), 3.5);
    const auto path = dragPath(1000);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snap.adjust(path[i], ImageSize(120, 80)));
        i = (i + 1) % path.size();
    }
    state.counters["lines"] = double(snap.verticals().size() + snap.horizontals().size());
}
BENCHMARK(BM_SnapLinesOfOneDragStep);

// What the canvas asks per mouse-dragged event while moving: lookup, snap, transform, preview.
void BM_MoveDragStep(benchmark::State& state) {
    DocumentStore store(whiteImage(2880, 1800), false);
    addBoxes(store);
    ToolController tools(store);
    const ImageRect first = store.annotations().all().front().bounds();
    const ImagePoint press = first.center();
    tools.begin(press, 4.5, Qt::NoModifier);
    const auto id = tools.gesture().annotation();
    SnapEngine snap(store.annotations().snapCandidates(id), store.raster().bounds(), 3.5);
    const auto path = dragPath(1000);
    std::size_t i = 0;
    for (auto _ : state) {
        tools.drag(path[i], Qt::NoModifier, &snap);
        i = (i + 1) % path.size();
    }
    tools.end();
}
BENCHMARK(BM_MoveDragStep);

struct NoClipboard final : TextClipboard {
    bool setText(const QString&) override { return true; }
};

void BM_PointerMoveOverLargeRaster(benchmark::State& state) {
    DocumentStore store(whiteImage(5120, 2880), false);
    NoClipboard clipboard;
    MeasurementController measurement(store, clipboard);
    measurement.updateHover({1, 1}); // builds the pixel buffer
    std::size_t i = 0;
    for (auto _ : state) {
        measurement.updateHover({double(i % 5120), double((i * 7) % 2880)});
        benchmark::DoNotOptimize(measurement.hoverSummary());
        ++i;
    }
}
BENCHMARK(BM_PointerMoveOverLargeRaster);

// A click that selects or deselects an annotation, then the next pointer move: the revision moved, the
// raster did not, so the pixels are not read again.
void BM_SelectionThenPointerMove(benchmark::State& state) {
    DocumentStore store(whiteImage(5120, 2880), false);
    store.add(RectangleBody(ImageRect(10, 10, 100, 100), 0), ToolController::defaultStyle);
    NoClipboard clipboard;
    MeasurementController measurement(store, clipboard);
    measurement.updateHover({1, 1});
    const AnnotationID id = store.annotations().all().front().id;
    std::size_t i = 0;
    for (auto _ : state) {
        store.select(i % 2 ? std::optional(id) : std::nullopt);
        measurement.updateHover({double(i % 5120), 20});
        ++i;
    }
}
BENCHMARK(BM_SelectionThenPointerMove);

} // namespace

BENCHMARK_MAIN();
