// PNG and JPEG encoding of an interface-like and a photo-like 2880 × 1800 image, ours against
// QImageWriter on the same pixels (time, and output size as the "bytes" counter), and the automatic
// format choice on 4K images.
#include "KPImaging/ImageCodec.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using kp::ImageFormat;
using kp::PixelScale;
using kp::RasterImage;

// Window chrome, a sidebar, toolbars, text and a few icons: flat areas and antialiased edges.
QImage interfaceLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(0, 0, width, 104, QColor(232, 232, 236));
    p.fillRect(0, 104, 520, height - 104, QColor(238, 240, 244));
    QFont font = p.font();
    font.setPixelSize(26);
    p.setFont(font);
    std::mt19937 random(11);
    for (int i = 0; i < 8; ++i) {
        p.setBrush(QColor::fromHsv(static_cast<int>(random() % 360), 160, 230));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(40 + i * 120, 24, 88, 56), 12, 12);
    }
    for (int row = 0; row < 28; ++row) {
        p.setPen(QColor(60, 60, 70));
        p.drawText(QPointF(64, 170 + row * 56), QStringLiteral("Sidebar item %1").arg(row));
        p.setBrush(QColor::fromHsv(static_cast<int>(random() % 360), 120, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(36, 160 + row * 56), 12, 12);
    }
    p.setPen(QColor(30, 30, 30));
    for (int line = 0; line < 48; ++line) {
        const int words = 6 + static_cast<int>(random() % 10);
        QString text;
        for (int w = 0; w < words; ++w)
            text += QStringLiteral("lorem%1 ").arg(random() % 1000);
        p.drawText(QPointF(600, 180 + line * 34), text);
    }
    p.setPen(QPen(QColor(200, 200, 210), 2));
    for (int y = 160; y < height; y += 240)
        p.drawLine(560, y, width - 40, y);
    QLinearGradient gradient(0, 0, 0, 300);
    gradient.setColorAt(0, QColor(90, 140, 230));
    gradient.setColorAt(1, QColor(40, 80, 180));
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(width - 900, height - 700, 800, 560), 24, 24);
    return image;
}

// Smooth shading with fine detail and sensor noise: almost every pixel differs from its neighbours.
QImage photoLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double u = x / double(width);
            const double v = y / double(height);
            const double detail =
                std::sin(x * 0.05) * std::cos(y * 0.03) * 30 + std::sin((x + y) * 0.011) * 40;
            const auto channel = [&](double base) {
                return static_cast<uchar>(std::clamp(base + detail + noise(random), 0.0, 255.0));
            };
            row[4 * x + 0] = channel(90 + 120 * u);
            row[4 * x + 1] = channel(110 + 80 * v);
            row[4 * x + 2] = channel(160 - 100 * u * v);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

const QImage& image(int which) {
    static const QImage interface = interfaceLike(2880, 1800);
    static const QImage photo = photoLike(2880, 1800);
    return which == 0 ? interface : photo;
}

const char* imageName(int which) {
    return which == 0 ? "interface" : "photo";
}

void ours(benchmark::State& state, ImageFormat format) {
    const RasterImage raster(image(static_cast<int>(state.range(0))), PixelScale::x2);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto encoded = kp::ImageCodec::encode(raster, format, 0.9);
        if (!encoded) state.SkipWithError("encoding failed");
        bytes = encoded ? static_cast<std::size_t>(encoded->size()) : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(imageName(static_cast<int>(state.range(0))));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void qtWriter(benchmark::State& state, const char* format) {
    const QImage& source = image(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (std::string_view(format) == "jpeg") writer.setQuality(90);
        if (!writer.write(source)) state.SkipWithError("QImageWriter failed");
        bytes = static_cast<std::size_t>(data.size());
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(imageName(static_cast<int>(state.range(0))));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_PngOurs(benchmark::State& state) {
    ours(state, ImageFormat::png);
}
void BM_PngQImageWriter(benchmark::State& state) {
    qtWriter(state, "png");
}
void BM_JpegOurs(benchmark::State& state) {
    ours(state, ImageFormat::jpeg);
}
void BM_JpegQImageWriter(benchmark::State& state) {
    qtWriter(state, "jpeg");
}

BENCHMARK(BM_PngOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngQImageWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegQImageWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AutomaticFormat4K(benchmark::State& state) {
    const QImage source = state.range(0) == 0 ? interfaceLike(3840, 2160) : photoLike(3840, 2160);
    const RasterImage raster(source, PixelScale::x2);
    ImageFormat result = ImageFormat::png;
    for (auto _ : state) {
        result = kp::ImageCodec::automaticFormat(raster);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::string(imageName(static_cast<int>(state.range(0)))) + " → " +
                   std::string(kp::rawValue(result)));
}
BENCHMARK(BM_AutomaticFormat4K)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Text needs fonts, and fonts need a GUI application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
