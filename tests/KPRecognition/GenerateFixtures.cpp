// Writes the recognition fixtures into the folder given as the only argument. The PNGs are committed, so
// tests and benchmarks need neither this program nor the QR encoder; run it again after changing a fixture.
// The QR codes come from Debian's qrencode (see tests/fixtures/KPRecognition/README.md).

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <vector>

namespace {

struct Line {
    QString text;
    int x;
    int y; // baseline
};

QFont dejaVuSans(int pixelSize) {
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0, "DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool writeText(const QString& path, QSize size, int pixelSize, const std::vector<Line>& lines) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    painter.setFont(dejaVuSans(pixelSize));
    for (const auto& line : lines) {
        painter.drawText(line.x, line.y, line.text);
    }
    painter.end();
    image.setDotsPerMeterX(2756); // 70 dpi, the resolution the recogniser assumes
    image.setDotsPerMeterY(2756);
    return image.save(path);
}

bool writeBarcode(const QString& path, ZXing::BarcodeFormat format, const std::string& contents, int width,
                  int height) {
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(format).setMargin(20).encode(contents, width, height);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            image.setPixel(x, y, matrix.get(x, y) ? 0xFF000000 : 0xFFFFFFFF);
        }
    }
    return image.save(path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fixture folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";

    bool ok = writeText(folder + "lines.png", {900, 200}, 30,
                        {{"The quick brown fox jumps over the lazy dog.", 30, 55},
                         {"Kestrapix reads 1280 pixels at scale 2.", 30, 110},
                         {"Pack my box with five dozen liquor jugs", 30, 165}});
    ok = writeText(folder + "columns.png", {1100, 260}, 30,
                   {{"Left column opens", 30, 60},
                    {"with these words", 30, 115},
                    {"and ends here.", 30, 170},
                    {"Right column starts", 700, 60},
                    {"after a wide gap", 700, 115},
                    {"and closes.", 700, 170}}) &&
         ok;
    ok = writeBarcode(folder + "ean13.png", ZXing::BarcodeFormat::EAN13, "4006381333931", 400, 160) && ok;
    ok = writeBarcode(folder + "code128.png", ZXing::BarcodeFormat::Code128, "KP-128/route", 480, 140) && ok;
    return ok ? 0 : 1;
}
