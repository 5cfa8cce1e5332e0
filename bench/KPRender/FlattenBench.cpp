// Flattening a busy document for copy or save, at 2880 × 1800 (a 1440 × 900 display at scale 2) and
// 5120 × 2880 (a 5K display): 20 shapes, 5 pixelated and 2 blurred concealments, 3 magnifiers, 2 placed
// pictures, with and without one text-only concealment, against the floor of only putting the raster
// into a new image.
#include "../BenchMain.h"
#include "../KPAnnotations/AnnotationFont.h"
#include "KPAnnotations/ImageOverlayCodec.h"
#include "KPAnnotations/TextRenderer.h"
#include "KPRender/AnnotationRenderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace kp;

// A window-like screenshot: panels, lines of text and a photo-like band of noise.
QImage screenshot(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width, height / 14), QColor(40, 44, 52));
    painter.fillRect(QRect(0, height / 14, width / 6, height), QColor(228, 230, 235));
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(14, height / 60));
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    for (int y = height / 7; y < height; y += font.pixelSize() * 2) {
        painter.drawText(width / 5, y,
                         QStringLiteral("Account 4711-0815 · invoice due 2026-12-31 · total 1,284.00"));
    }
    painter.end();
    std::mt19937 random(7);
    for (int y = height / 2; y < height / 2 + height / 8; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = width / 2; x < width; ++x) {
            const auto v = static_cast<uchar>(random());
            row[4 * x] = v, row[4 * x + 1] = uchar(v / 2 + 60), row[4 * x + 2] = uchar(255 - v);
        }
    }
    return image;
}

QByteArray picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(30, 120, 200));
    painter.setBrush(QColor(250, 200, 40));
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    return *ImageOverlayCodec::encode(RasterImage(image, PixelScale::x1), 2048);
}

Annotation annotation(AnyAnnotationBody body, const AnnotationStyle& style) {
    return Annotation(AnnotationID(QUuid::createUuid()), ZIndex{0}, style, std::move(body));
}

ShotDocument busyDocument(const QImage& base, bool withTextOnly) {
    const double w = base.width(), h = base.height();
    const double s = w / 2880; // sizes follow the display
    ShotDocument doc(RasterImage(base, PixelScale::x2), ShotDocument::Clock::now(), false);
    std::mt19937 random(20260101);
    std::uniform_real_distribution<double> x(0, w * 0.8), y(0, h * 0.8), unit(0, 1);
    const auto style = [&](int i) {
        return AnnotationStyle{RGBAColor::palette[static_cast<std::size_t>(i) % 7], 4 * s,  StrokeDash::solid,
                               i % 3 ? FillMode::none : FillMode::translucent,      28 * s, 1};
    };
    for (int i = 0; i < 20; ++i) {
        const ImagePoint a(x(random), y(random));
        const ImagePoint b = a + ImageVector(300 * s * unit(random) + 40, 200 * s * unit(random) + 40);
        const ImageRect box(a, b);
        switch (i % 5) {
        case 0:
            doc.annotations.append(annotation(ArrowBody(a, b, 0.2, false), style(i)));
            break;
        case 1:
            doc.annotations.append(annotation(RectangleBody(box, 8), style(i)));
            break;
        case 2:
            doc.annotations.append(annotation(OvalBody(box), style(i)));
            break;
        case 3:
            doc.annotations.append(
                annotation(TextBody(QStringLiteral("Note %1").arg(i), a, b, true), style(i)));
            break;
        default:
            doc.annotations.append(annotation(CounterBody(a, i), style(i)));
            break;
        }
    }
    for (int i = 0; i < 7; ++i) {
        const ImageRect area(x(random), y(random), 320 * s, 180 * s);
        doc.annotations.append(annotation(
            ConcealBody(area, i < 5 ? ConcealMode::pixelate : ConcealMode::blur, 14 * s), style(i)));
    }
    for (int i = 0; i < 3; ++i) {
        doc.annotations.append(annotation(
            MagnifierBody(ImageRect(x(random), y(random), 260 * s, 260 * s), 2, i % 2 == 0), style(i)));
    }
    const QByteArray pictures[] = {picture(800, 600), picture(640, 640)};
    for (int i = 0; i < 2; ++i) {
        doc.annotations.append(annotation(
            ImageOverlayBody(ImageRect(x(random), y(random), 400 * s, 300 * s), pictures[i], 4.0 / 3),
            style(i)));
    }
    if (withTextOnly) {
        doc.annotations.append(annotation(
            ConcealBody(ImageRect(w / 5 - 10, h / 7 - 40 * s, 900 * s, 160 * s), ConcealMode::textOnly, 12),
            style(0)));
    }
    return doc;
}

QImage baseFor(const benchmark::State& state) {
    return screenshot(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

// The least any flatten does: a new bitmap with the raster's rows in it.
void BM_FloorCopyRaster(benchmark::State& state) {
    const QImage base = baseFor(state);
    const auto allocate = RenderServices::standardAllocator();
    for (auto _ : state) {
        QImage out = allocate(base.width(), base.height());
        for (int y = 0; y < base.height(); ++y)
            std::memcpy(out.scanLine(y), base.constScanLine(y), static_cast<std::size_t>(base.width()) * 4);
        benchmark::DoNotOptimize(out.constBits());
    }
}

// The raster drawn into a new bitmap by a painter, as a renderer without the row copy would.
void BM_FloorDrawRaster(benchmark::State& state) {
    const QImage base = baseFor(state);
    for (auto _ : state) {
        QImage out(base.size(), QImage::Format_RGBA8888_Premultiplied);
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, base);
        painter.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

// Text searches made by the text-only concealment, over one run of exports sharing a cache of their own.
struct CountingServices {
    int searches = 0;
    TextRegionCache textRegions;
    RenderServices services;
    CountingServices() {
        services.textRegions = &textRegions;
        services.searchText = [this](const RasterImage& image, const ImageRect& rect) {
            ++searches;
            return TextRegionCache::standardSearch()(image, rect);
        };
    }
};

void flattenEach(benchmark::State& state, bool withTextOnly, bool freshRaster) {
    const QImage base = baseFor(state);
    CountingServices counting;
    ShotDocument doc = busyDocument(base, withTextOnly);
    // The first export after an edit recognises the text; what follows is what every later one costs.
    if (withTextOnly) benchmark::DoNotOptimize(AnnotationRenderer::flatten(doc, counting.services));
    int exports = 0;
    for (auto _ : state) {
        if (freshRaster) {
            // Every export of its own raster, equal in pixels: as when each export recomposes it.
            state.PauseTiming();
            doc.origin = RasterImage(base.copy(), PixelScale::x2);
            state.ResumeTiming();
        }
        auto flattened = AnnotationRenderer::flatten(doc, counting.services);
        if (!flattened) state.SkipWithError(flattened.error().message().toStdString().c_str());
        benchmark::DoNotOptimize(flattened);
        ++exports;
    }
    // Over the first export and all the timed ones.
    state.counters["searches"] = counting.searches;
    state.counters["exports"] = exports + (withTextOnly ? 1 : 0);
}

void BM_FlattenMix(benchmark::State& state) {
    flattenEach(state, false, false);
}
void BM_FlattenMixWithTextOnly(benchmark::State& state) {
    flattenEach(state, true, false);
}
void BM_FlattenMixWithTextOnlyFreshRaster(benchmark::State& state) {
    flattenEach(state, true, true);
}

// The text-only concealment without its cache: one recognition in every export.
void BM_FlattenMixWithTextOnlyUncached(benchmark::State& state) {
    const QImage base = baseFor(state);
    ShotDocument doc = busyDocument(base, true);
    for (auto _ : state) {
        TextRegionCache::shared().clear();
        benchmark::DoNotOptimize(AnnotationRenderer::flatten(doc));
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({2880, 1800})->Args({5120, 2880})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FloorCopyRaster)->Apply(sizes);
BENCHMARK(BM_FloorDrawRaster)->Apply(sizes);
BENCHMARK(BM_FlattenMix)->Apply(sizes);
BENCHMARK(BM_FlattenMixWithTextOnly)->Apply(sizes);
BENCHMARK(BM_FlattenMixWithTextOnlyFreshRaster)->Apply(sizes);
BENCHMARK(BM_FlattenMixWithTextOnlyUncached)->Apply(sizes)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return kp::bench::main<QGuiApplication>(argc, argv, kp::bench::Platform::offscreen,
                                            kp::bench::annotationFontMissing);
}
