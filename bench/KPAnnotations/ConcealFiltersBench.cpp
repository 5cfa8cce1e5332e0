// The concealment filters on a 1000 × 1000 area, the size of a large conceal annotation being dragged:
// every drag step renders the patch again, so one run must fit well inside a frame.
#include "KPAnnotations/ConcealBody.h"
#include "KPAnnotations/ConcealFilters.h"
#include "KPAnnotations/ConcealRenderer.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace kp;

QImage area() {
    QImage image(1000, 1000, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(42);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random() | 0xFF000000u;
    }
    return image;
}

void pixellate(benchmark::State& state) {
    const QImage source = area();
    for (auto _ : state)
        benchmark::DoNotOptimize(ConcealFilters::pixellate(source, static_cast<int>(state.range(0))));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(pixellate)->Arg(2)->Arg(12)->Arg(64)->Unit(benchmark::kMillisecond);

void gaussianBlur(benchmark::State& state) {
    const QImage source = area();
    for (auto _ : state)
        benchmark::DoNotOptimize(ConcealFilters::gaussianBlur(source, static_cast<double>(state.range(0))));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(gaussianBlur)->Arg(1)->Arg(12)->Arg(100)->Unit(benchmark::kMillisecond);

// The whole patch as the renderer asks for it: crop out of a larger shot, filter, wrap.
void blurPatch(benchmark::State& state) {
    QImage shot(2880, 1800, QImage::Format_RGBA8888_Premultiplied);
    shot.fill(Qt::white);
    const RasterImage base(shot, PixelScale(2));
    const ConcealBody body(ImageRect(500, 400, 1000, 1000), ConcealMode::blur, 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(ConcealRenderer::patch(body, base));
}
BENCHMARK(blurPatch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
