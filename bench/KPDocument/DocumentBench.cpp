// Replaying raster steps over a high-density (scale 2) shot, and stepping back through a full undo history.

#include "../BenchMain.h"
#include "KPDocument/DocumentStore.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace kp {
namespace {

RasterImage shot() {
    QImage image(2880, 1800, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | quint32(x * 7 + y * 13);
    }
    return RasterImage(std::move(image), PixelScale(2));
}

// Ten crops that each trim 20 pixels off every side, each followed by a resize that gives back half.
void replayTwentySteps(benchmark::State& state) {
    ShotDocument document(shot(), ShotDocument::Clock::now(), false);
    double w = 2880;
    double h = 1800;
    for (int i = 0; i < 10; ++i) {
        document.rasterOps.emplace_back(RasterOp::Crop{ImageRect(20, 20, w - 40, h - 40)});
        w += -40 + 20;
        h += -40 + 20;
        document.rasterOps.emplace_back(RasterOp::Resize{ImageSize(w, h)});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(document.rasterOnly());
}
BENCHMARK(replayTwentySteps)->Unit(benchmark::kMillisecond);

// Fifty recorded changes over a document with a hundred annotations: crops, a backdrop and edits.
void undoFiftyEntries(benchmark::State& state) {
    DocumentStore store(shot(), false);
    const AnnotationStyle style{RGBAColor{1, 0, 0, 1}, 3, StrokeDash::solid, FillMode::none, 16, 1};
    for (int i = 0; i < 100; ++i)
        store.add(RectangleBody(ImageRect(i * 20.0, i * 10.0, 50, 40), 0), style);
    for (int i = 0; i < 50; ++i) {
        if (i % 10 == 0) {
            store.crop(ImageRect(2, 2, store.size().width.value - 4, store.size().height.value - 4));
        } else if (i % 10 == 5) {
            store.setBackdrop(i % 20 == 5 ? std::optional(Backdrop::plain) : std::nullopt);
        } else {
            Annotation a = store.annotations().all()[std::size_t(i)];
            a.body = a.body.translated({3, 1});
            store.update(a, "Move");
        }
    }
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            store.undo();
        state.PauseTiming();
        while (store.canRedo())
            store.redo();
        state.ResumeTiming();
    }
}
BENCHMARK(undoFiftyEntries)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kp

int main(int argc, char** argv) {
    return kp::bench::main<QGuiApplication>(argc, argv);
}
