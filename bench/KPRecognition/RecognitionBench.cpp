// Text recognition warm (engine kept) and cold (engine loaded for the call), and barcode detection on a
// 2880 × 1800 screenshot-like page with and without a code, beside one pass of the reader over the whole
// page. compare-cli.sh runs this beside the tesseract command-line tool; `RecognitionBench --print <png>`
// prints our text of a warm recognition for its comparison, and `RecognitionBench --score <expected.txt>
// <text file>` the character error rate of a text (`--score-lines`: line by line, indentation counted).

#include "KPRecognition/BarcodeReaderPasses.h"
#include "KPRecognition/BarcodeRecognizer.h"
#include "KPRecognition/ReadingOrder.h"
#include "KPRecognition/TesseractEngine.h"
#include "KPRecognition/TextRecognizer.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "../BenchMain.h"
#include "CharacterErrorRate.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <string>

using namespace kp;

namespace {

QImage loadRgba(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

PixelView viewOf(const QImage& image) {
    return pixelView(image).value();
}

QString fixturePath(const char* name) {
    return QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/") + name;
}

const TextRecognizer english{{"en-US"}, true, false};

void recognizeWarm(benchmark::State& state, const char* fixture) {
    const QImage image = loadRgba(fixturePath(fixture));
    // The first call loads and keeps the engine, the second its helpers for parallel lines.
    if (!english.recognize(viewOf(image)) || !english.recognize(viewOf(image))) {
        state.SkipWithError("recognition failed");
        return;
    }
    for (auto _ : state) {
        auto result = english.recognize(viewOf(image));
        benchmark::DoNotOptimize(result);
    }
}

void recognizeCold(benchmark::State& state, const char* fixture) {
    const QImage image = loadRgba(fixturePath(fixture));
    for (auto _ : state) {
        auto engine = TesseractEngine::load({{"eng"}, true});
        if (!engine) {
            state.SkipWithError(engine.error().c_str());
            return;
        }
        auto lines = (*engine)->recognizeLines(viewOf(image));
        benchmark::DoNotOptimize(lines);
    }
}

// A desktop-like page: window panels, a toolbar, rows of text; optionally a QR code in one panel.
QImage screenshotPage(bool withCode) {
    QImage page(2880, 1800, QImage::Format_RGBA8888_Premultiplied);
    page.fill(QColor(236, 238, 241));
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    painter.fillRect(0, 0, 2880, 72, QColor(52, 56, 64));
    painter.setPen(Qt::white);
    painter.drawText(40, 48, QStringLiteral("File    Edit    View    Window    Help"));
    for (int panel = 0; panel < 3; ++panel) {
        const int x = 60 + panel * 940;
        painter.fillRect(x, 120, 880, 1620, Qt::white);
        painter.setPen(QColor(40, 40, 40));
        for (int row = 0; row < 40; ++row) {
            painter.drawText(
                x + 30, 180 + row * 38,
                QStringLiteral("Row %1 of panel %2: the quick brown fox, 1280 × 800").arg(row).arg(panel));
        }
    }
    if (withCode) {
        const QImage code = QImage(fixturePath("qr-text.png")).scaled(348, 348);
        painter.drawImage(2380, 1300, code);
    }
    return page;
}

// With `dark`, the page's negative: a dark screen, with the code light on dark. Codes are looked for in
// both polarities, and a dark screen without codes is the most the second look costs.
void barcodes(benchmark::State& state, bool withCode, bool dark) {
    QImage page = screenshotPage(withCode);
    if (dark) {
        page.invertPixels();
    }
    const std::size_t expected = withCode ? 1 : 0;
    if (BarcodeRecognizer::recognize(viewOf(page)).size() != expected) {
        state.SkipWithError("unexpected number of codes");
        return;
    }
    for (auto _ : state) {
        auto found = BarcodeRecognizer::recognize(viewOf(page));
        benchmark::DoNotOptimize(found);
    }
}

// The recogniser's first passes of the reader over the whole page: what finding codes costs before the
// strips for small Data Matrix symbols.
void barcodesSinglePass(benchmark::State& state) {
    const QImage page = screenshotPage(false);
    const ZXing::ImageView view(page.constBits(), page.width(), page.height(), ZXing::ImageFormat::RGBX,
                                static_cast<int>(page.bytesPerLine()));
    for (auto _ : state) {
        auto found = BarcodeReaderPasses::readWhole(view);
        benchmark::DoNotOptimize(found);
    }
}

QString readText(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The text's lines as a listing has them: trailing white space and blank lines go, indentation and line
// breaks count.
QString asLines(const QString& text) {
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (!line.isEmpty()) lines << line;
    }
    return lines.join(u'\n');
}

} // namespace

BENCHMARK(barcodesSinglePass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recognizeWarm, prosePage, "prose-page.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recognizeCold, prosePage, "prose-page.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recognizeWarm, lines, "lines.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recognizeWarm, columns, "columns.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recognizeWarm, tightTable, "tight-table.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recognizeCold, lines, "lines.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(barcodes, screenshotWithoutCode, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(barcodes, screenshotWithCode, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(barcodes, darkScreenshotWithoutCode, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(barcodes, darkScreenshotWithCode, true, true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--score") == 0) {
        std::printf("%.4f\n", test::characterErrorRate(readText(argv[3]), readText(argv[2])));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--score-lines") == 0) {
        const QString expected = asLines(readText(argv[2]));
        const int edits = test::editDistance(asLines(readText(argv[3])), expected);
        std::printf("%.4f\n", expected.isEmpty() ? 0.0 : double(edits) / double(expected.size()));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--print") == 0) {
        const QImage image = loadRgba(QString::fromLocal8Bit(argv[2]));
        // Recognition depends on the image alone, so the first gives the text the warm runs give.
        const auto result = english.recognize(viewOf(image));
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().message().c_str());
            return 1;
        }
        std::printf("%s\n", result->plainText.c_str());
        return 0;
    }
    return kp::bench::runBenchmarks(argc, argv);
}
