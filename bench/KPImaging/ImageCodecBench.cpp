// PNG and JPEG encoding of an interface-like and a photo-like 2880 × 1800 image and a busy 1920 × 1080
// desktop, ours against QImageWriter on the same pixels (time, and output size as the "bytes" counter), and
// the automatic format choice on 4K images.
#include "../BenchMain.h"
#include "KPImaging/ImageCodec.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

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
    // The seed is fixed, and plain remainders are used rather than a distribution, whose algorithm
    // the standard leaves to each library, so the colours and words come out the same on every
    // run.
    std::mt19937 random(11);
    for (int i = 0; i < 8; ++i) {
        p.setBrush(QColor::fromHsv(static_cast<int>(random() % 360), 160, 230));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(40 + i * 120, 24, 88, 56), 12, 12);
    }
    for (int row = 0; row < 28; ++row) {
        // The pen is set again for each row because the dot below switches it off, and QPainter
        // draws no text without a pen.
        p.setPen(QColor(60, 60, 70));
        p.drawText(QPointF(64, 170 + row * 56), QStringLiteral("Sidebar item %1").arg(row));
        p.setBrush(QColor::fromHsv(static_cast<int>(random() % 360), 120, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(36, 160 + row * 56), 12, 12);
    }
    p.setPen(QColor(30, 30, 30));
    for (int line = 0; line < 48; ++line) {
        // Six to fifteen words make the line ends ragged. The last baseline is 180 + 47 * 34 =
        // 1778, just inside an image 1800 high.
        const int words = 6 + static_cast<int>(random() % 10);
        QString text;
        for (int w = 0; w < words; ++w)
            text += QStringLiteral("lorem%1 ").arg(random() % 1000);
        p.drawText(QPointF(600, 180 + line * 34), text);
    }
    p.setPen(QPen(QColor(200, 200, 210), 2));
    // A height of 1800 gives seven rules, from 160 to 1600; a height of 2160 gives nine.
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
QImage photoLike(int width, int height, unsigned seed = 7) {
    // QImage leaves new pixels uninitialised, so the loops have to write all four bytes of each
    // one.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double u = x / double(width);
            const double v = y / double(height);
            // The sum lies between -70 and 70 and is added to all three channels alike, so it
            // shifts brightness more than hue.
            const double detail =
                std::sin(x * 0.05) * std::cos(y * 0.03) * 30 + std::sin((x + y) * 0.011) * 40;
            // The clamp has to come before the cast: the terms allow red to near 210 + 70 + 6 =
            // 286 and blue to near 60 - 70 - 6 = -16, and neither fits a byte. Each call draws its
            // own noise, so the grain differs between channels.
            const auto channel = [&](double base) {
                return static_cast<uchar>(std::clamp(base + detail + noise(random), 0.0, 255.0));
            };
            row[4 * x + 0] = channel(90 + 120 * u);
            row[4 * x + 1] = channel(110 + 80 * v);
            row[4 * x + 2] = channel(160 - 100 * u * v);
            // With full alpha the premultiplied values equal the plain colours, so the channels
            // above need no scaling.
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

// A desktop full of windows: a photo wallpaper, a browser with text and thumbnails, a dark terminal,
// a code editor, an icon grid and a panel.
QImage busyScreen(int width, int height) {
    // Painting order is stacking order: the terminal covers the browser's lower right from (980,
    // 420), and the editor covers its bottom from y = 600. The windows have fixed positions that
    // suit 1920 x 1080; only the wallpaper and the panel follow the arguments.
    QImage image = photoLike(width, height, 3);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    std::mt19937 random(5);
    // Gives two to ten lower-case letters. Each call advances the generator shared with the
    // colours, so adding or moving a call changes the random choices after it.
    const auto word = [&] {
        QString text;
        const int letters = 2 + static_cast<int>(random() % 9);
        for (int i = 0; i < letters; ++i)
            text += QChar('a' + static_cast<int>(random() % 26));
        return text;
    };
    // Leaves the painter without a pen, so a caller must set one before it draws text.
    const auto window = [&](QRectF frame, QColor background) {
        p.setPen(Qt::NoPen);
        // Translucent black blended over opaque pixels leaves them opaque, so the shadow does not
        // bring transparency into the picture.
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(frame.translated(4, 6), 10, 10);
        p.setBrush(background);
        p.drawRoundedRect(frame, 10, 10);
        QLinearGradient title(frame.topLeft(), frame.topLeft() + QPointF(0, 34));
        title.setColorAt(0, QColor(236, 236, 240));
        title.setColorAt(1, QColor(214, 214, 220));
        p.setBrush(title);
        p.drawRect(QRectF(frame.left(), frame.top(), frame.width(), 34));
        for (int i = 0; i < 3; ++i) {
            p.setBrush(QColor::fromHsv(i * 50, 200, 230));
            p.drawEllipse(QPointF(frame.left() + 18 + i * 22, frame.top() + 17), 7, 7);
        }
    };
    QFont font = p.font();

    // Browser: paragraphs, links and a grid of thumbnails.
    const QRectF browser(60, 40, 1100, 760);
    window(browser, QColor(255, 255, 255));
    font.setPixelSize(15);
    p.setFont(font);
    for (int line = 0; line < 26; ++line) {
        double x = browser.left() + 30;
        const double y = browser.top() + 70 + line * 22;
        // The test looks at where a word starts, so the last word may run past 640; the thumbnails
        // begin at 690.
        while (x < browser.left() + 640) {
            const QString text = word();
            p.setPen(random() % 9 == 0 ? QColor(20, 90, 200) : QColor(34, 34, 40));
            p.drawText(QPointF(x, y), text);
            // Word widths depend on the installed font and decide how many words fit, and so how
            // many random values are used up. Another font therefore changes the later words and
            // colours too, and byte counts compare only between runs with the same fonts.
            x += p.fontMetrics().horizontalAdvance(text + ' ');
        }
    }
    for (int i = 0; i < 6; ++i) {
        // Seeds 20 to 25 make six different pictures. At 180 x 120 on a 200 x 140 grid they stand
        // 20 pixels apart.
        const QImage thumb = photoLike(180, 120, 20 + i);
        p.drawImage(QPointF(browser.left() + 690 + (i % 2) * 200, browser.top() + 60 + (i / 2) * 140), thumb);
    }

    // Terminal: coloured monospace text on black.
    const QRectF terminal(980, 420, 880, 560);
    window(terminal, QColor(24, 24, 28));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(14);
    p.setFont(mono);
    for (int line = 0; line < 29; ++line) {
        double x = terminal.left() + 14;
        const double y = terminal.top() + 56 + line * 17;
        while (x < terminal.right() - 120) {
            const QString text = word();
            // Six hues, 60 degrees apart; about two words in three are pale and the rest strongly
            // coloured.
            p.setPen(QColor::fromHsv(static_cast<int>(random() % 6) * 60, random() % 3 ? 40 : 180, 220));
            p.drawText(QPointF(x, y), text);
            x += p.fontMetrics().horizontalAdvance(text + ' ');
        }
    }

    // Code editor with a line-number gutter and syntax colours.
    const QRectF editor(240, 600, 700, 420);
    // The monospace font set for the terminal stays in force for the gutter and the code.
    window(editor, QColor(250, 250, 246));
    p.fillRect(QRectF(editor.left(), editor.top() + 34, 48, editor.height() - 34), QColor(236, 236, 230));
    for (int line = 0; line < 22; ++line) {
        const double y = editor.top() + 54 + line * 17;
        p.setPen(QColor(150, 150, 140));
        p.drawText(QPointF(editor.left() + 10, y), QString::number(line + 1));
        double x = editor.left() + 60 + 16 * static_cast<int>(random() % 4);
        // The bound is drawn afresh on each pass. Words 0 to 4 always pass, the sixth passes
        // unless the remainder is 0, and w = 10 never does, so a line has five to ten words.
        for (int w = 0; w < 5 + static_cast<int>(random() % 6); ++w) {
            const QString text = word();
            p.setPen(QColor::fromHsv(static_cast<int>(random() % 360), 170, 150));
            p.drawText(QPointF(x, y), text);
            x += p.fontMetrics().horizontalAdvance(text + ' ');
        }
    }

    // Icon grid.
    const QRectF icons(1240, 60, 620, 330);
    window(icons, QColor(244, 245, 247));
    font.setPixelSize(12);
    p.setFont(font);
    for (int i = 0; i < 18; ++i) {
        // Six columns by three rows: icon 8 falls in column 2, row 1, at (1240 + 30 + 196, 60 + 54
        // + 90) = (1466, 204).
        const QPointF at(icons.left() + 30 + (i % 6) * 98, icons.top() + 54 + (i / 6) * 90);
        QLinearGradient shade(at, at + QPointF(0, 48));
        shade.setColorAt(0, QColor::fromHsv(static_cast<int>(random() % 360), 150, 240));
        shade.setColorAt(1, QColor::fromHsv(static_cast<int>(random() % 360), 200, 160));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(QRectF(at, QSizeF(56, 48)), 8, 8);
        p.setPen(QColor(40, 40, 40));
        p.drawText(QPointF(at.x(), at.y() + 66), word());
    }

    // Panel.
    p.fillRect(QRectF(0, height - 40, width, 40), QColor(30, 32, 38, 230));
    for (int i = 0; i < 12; ++i) {
        // The gradient's radius of 16 reaches just past the disc's 15, so the rim comes close to
        // the second colour.
        QRadialGradient glow(QPointF(40 + i * 48, height - 20), 16);
        glow.setColorAt(0, QColor::fromHsv(i * 30, 180, 255));
        glow.setColorAt(1, QColor::fromHsv(i * 30, 220, 140));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(40 + i * 48, height - 20), 15, 15);
    }
    return image;
}

const QImage& image(int which) {
    // The first call builds all three pictures, whichever one is asked for, and later calls reuse
    // them. Drawing their text needs the GUI application, so nothing may call this during static
    // initialisation.
    static const QImage interface = interfaceLike(2880, 1800);
    static const QImage photo = photoLike(2880, 1800);
    static const QImage busy = busyScreen(1920, 1080);
    return which == 0 ? interface : which == 1 ? photo : busy;
}

const char* imageName(int which) {
    return which == 0 ? "interface" : which == 1 ? "photo" : "busy screen";
}

// QImageWriter writes an alpha channel for any format that has one; an opaque image goes to it in an opaque
// format, as an application would hand it over, so that both write the same channels.
const QImage& writerImage(int which) {
    // RGB32 is the format without an alpha channel. The index must be 0, 1 or 2; unlike image(),
    // there is no fallback for other values.
    static const QImage images[] = {image(0).convertToFormat(QImage::Format_RGB32),
                                    image(1).convertToFormat(QImage::Format_RGB32),
                                    image(2).convertToFormat(QImage::Format_RGB32)};
    return images[which];
}

void ours(benchmark::State& state, ImageFormat format) {
    // Fetching the picture and wrapping it happen before the loop, so only encoding is timed.
    const RasterImage raster(image(static_cast<int>(state.range(0))), PixelScale::x2);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto encoded = kp::ImageCodec::encode(raster, format, 0.9);
        if (!encoded) state.SkipWithError("encoding failed");
        // A failed encode has no value to read, so it counts as 0 bytes.
        bytes = encoded ? static_cast<std::size_t>(encoded->size()) : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(imageName(static_cast<int>(state.range(0))));
    // This is the size of the last output, not a sum over the iterations.
    state.counters["bytes"] = static_cast<double>(bytes);
}

void qtWriter(benchmark::State& state, const char* format) {
    // The first use converts the pictures to RGB32, which must stay outside the timed loop.
    const QImage& source = writerImage(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new array for each iteration keeps earlier output out of the size, and puts the cost
        // of growing the buffer into the measured time.
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        // 90 on Qt's scale of 0 to 100 stands against the 0.9 given to our encoder. PNG keeps the
        // default, since Qt's PNG writer takes the quality setting as a compression level.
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

BENCHMARK(BM_PngOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngQImageWriter)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// JPEG runs on the interface and the photo only; the busy screen is measured for PNG alone.
BENCHMARK(BM_JpegOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegQImageWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AutomaticFormat4K(benchmark::State& state) {
    // Made here at 3840 x 2160 because image() holds smaller pictures. It is redone each time the
    // library calls this function, but before the loop and so untimed.
    const QImage source = state.range(0) == 0 ? interfaceLike(3840, 2160) : photoLike(3840, 2160);
    const RasterImage raster(source, PixelScale::x2);
    ImageFormat result = ImageFormat::png;
    for (auto _ : state) {
        result = kp::ImageCodec::automaticFormat(raster);
        benchmark::DoNotOptimize(result);
    }
    // The label also shows the format chosen, so a changed decision is visible beside the time.
    state.SetLabel(std::string(imageName(static_cast<int>(state.range(0)))) + " → " +
                   std::string(kp::rawValue(result)));
}
BENCHMARK(BM_AutomaticFormat4K)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

// Text needs fonts, and fonts need a GUI application; no display is needed.
int main(int argc, char** argv) {
    return kp::bench::main<QGuiApplication>(argc, argv);
}
