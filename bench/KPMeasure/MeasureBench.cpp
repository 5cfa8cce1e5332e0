// Building the pixel buffer against a plain format conversion and copy of the same image, averaging a
// full-image selection, the ruler's worst case and element fitting, at 5120 x 2880.

#include "KPMeasure/ColorSampler.h"
#include "KPMeasure/ElementFitter.h"
#include "KPMeasure/PixelBuffer.h"
#include "KPMeasure/RulerEngine.h"

#include <cstring>
#include <memory>

#include <QColorSpace>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace kp;

constexpr int width = 5120;
constexpr int height = 2880;

// An interface-like picture: a flat ground with panels and text-sized strokes.
QImage interfaceImage(QImage::Format format) {
    QImage image(width, height, format);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    for (int y = 40; y < height; y += 300)
        for (int x = 40; x < width; x += 640) {
            painter.fillRect(x, y, 560, 240, QColor(255, 255, 255));
            for (int line = 0; line < 8; ++line)
                painter.fillRect(x + 20, y + 20 + line * 26, 300 + (line * 37) % 200, 12, QColor(40, 40, 48));
        }
    return image;
}

ImagePoint point(double x, double y) {
    return ImagePoint{ImagePx(x), ImagePx(y)};
}

ImageRect rect(double x, double y, double w, double h) {
    return ImageRect{point(x, y), ImageSize{ImagePx(w), ImagePx(h)}};
}

QImage::Format formatOf(const benchmark::State& state) {
    return state.range(0) == 0 ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_ARGB32_Premultiplied;
}

const char* formatLabel(const benchmark::State& state) {
    return state.range(0) == 0 ? "source RGBA8888 premultiplied" : "source ARGB32 premultiplied";
}

// The yardstick: what any copy of the image into RGBA bytes costs (conversion when needed, a fresh block, a
// copy).
void BM_ConvertAndCopyBaseline(benchmark::State& state) {
    const QImage source = interfaceImage(formatOf(state));
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (auto _ : state) {
        const QImage converted = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(copy.get() + rowBytes * y, converted.constScanLine(y), rowBytes);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetLabel(formatLabel(state));
}
BENCHMARK(BM_ConvertAndCopyBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same copy into a block already faulted in: the floor of any copy, without the cost of fresh pages.
void BM_CopyIntoWarmBuffer(benchmark::State& state) {
    const QImage source = interfaceImage(QImage::Format_RGBA8888_Premultiplied);
    const std::size_t rowBytes = std::size_t(width) * 4;
    auto copy = std::make_unique<std::uint8_t[]>(rowBytes * height);
    for (auto _ : state) {
        for (int y = 0; y < height; ++y)
            std::memcpy(copy.get() + rowBytes * y, source.constScanLine(y), rowBytes);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyIntoWarmBuffer)->Unit(benchmark::kMillisecond);

// A raster always holds RGBA8888 premultiplied (it converts on construction), so this is the one case.
void BM_PixelBufferBuild(benchmark::State& state) {
    const RasterImage raster(interfaceImage(QImage::Format_RGBA8888_Premultiplied), PixelScale::x1);
    for (auto _ : state) {
        auto buffer = PixelBuffer::make(raster);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_PixelBufferBuild)->Unit(benchmark::kMillisecond);

// A raster tagged with another colour space goes through the conversion path.
void BM_PixelBufferBuildConverted(benchmark::State& state) {
    QImage image = interfaceImage(QImage::Format_RGBA8888_Premultiplied);
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const RasterImage raster(image, PixelScale::x1);
    for (auto _ : state) {
        auto buffer = PixelBuffer::make(raster);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetLabel("Display P3 source");
}
BENCHMARK(BM_PixelBufferBuildConverted)->Unit(benchmark::kMillisecond);

const PixelBuffer& sharedBuffer() {
    static const PixelBuffer buffer = *PixelBuffer::make(
        RasterImage(interfaceImage(QImage::Format_RGBA8888_Premultiplied), PixelScale::x1));
    return buffer;
}

void BM_AverageFullImage(benchmark::State& state) {
    const PixelBuffer& buffer = sharedBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorSampler::averageColor(buffer, rect(0, 0, width, height)));
}
BENCHMARK(BM_AverageFullImage)->Unit(benchmark::kMillisecond);

void BM_TextColor(benchmark::State& state) {
    const PixelBuffer& buffer = sharedBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorSampler::textColor(buffer, point(70, 70), 10));
}
BENCHMARK(BM_TextColor)->Unit(benchmark::kMicrosecond);

// A run across the whole width: the ground row above the first panels is uniform from edge to edge.
void BM_RulerUniformRun(benchmark::State& state) {
    const PixelBuffer& buffer = sharedBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(RulerEngine::measure(point(2560, 10), Axis::horizontal, buffer));
    state.SetLabel("5120-pixel run");
}
BENCHMARK(BM_RulerUniformRun)->Unit(benchmark::kMicrosecond);

// The column run: a vertical run of 2880 rows strides a whole row per step.
void BM_RulerUniformColumn(benchmark::State& state) {
    const PixelBuffer& buffer = sharedBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(RulerEngine::measure(point(20, 1000), Axis::vertical, buffer));
    state.SetLabel("2880-pixel column");
}
BENCHMARK(BM_RulerUniformColumn)->Unit(benchmark::kMicrosecond);

// The worst case: no edge within reach, so all four scans take their 240 steps.
void BM_ElementFitNoEdge(benchmark::State& state) {
    static const PixelBuffer plain =
        *PixelBuffer::make(RasterImage(QImage([] {
                                           QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
                                           image.fill(Qt::white);
                                           return image;
                                       }()),
                                       PixelScale::x1));
    for (auto _ : state)
        benchmark::DoNotOptimize(ElementFitter::fit(rect(2000, 1000, 100, 100), plain));
}
BENCHMARK(BM_ElementFitNoEdge)->Unit(benchmark::kMicrosecond);

void BM_ElementFitPanel(benchmark::State& state) {
    const PixelBuffer& buffer = sharedBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(ElementFitter::fit(rect(400, 200, 20, 20), buffer));
}
BENCHMARK(BM_ElementFitPanel)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
