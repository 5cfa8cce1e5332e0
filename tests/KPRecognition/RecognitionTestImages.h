#pragma once

#include "KPImaging/PixelView.h"

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdlib>
#include <string>

namespace kp::test {

inline QImage fixture(const char* name) {
    QImage image(QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/") + QString::fromUtf8(name));
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The image's pixels in place; the image must be in a format a view holds.
inline PixelView viewOf(const QImage& image) {
    return pixelView(image).value();
}

inline QImage whiteImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// Draws one line of black DejaVu Sans text with its baseline at (x, y).
inline void drawText(QImage& image, const QString& text, int x, int y, int pixelSize = 30) {
    static const int fontId =
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0, "DejaVu Sans"));
    font.setPixelSize(pixelSize);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(x, y, text);
}

// The bounding box of the image's dark pixels.
inline QRect inkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Points the engine at an empty data folder for the life of the object.
class MissingLanguageData {
public:
    MissingLanguageData() {
        if (const char* previous = std::getenv("TESSDATA_PREFIX")) {
            previous_ = previous;
            hadPrevious_ = true;
        }
        ::setenv("TESSDATA_PREFIX", "/nonexistent/kestrapix-tessdata", 1);
    }
    ~MissingLanguageData() {
        if (hadPrevious_) {
            ::setenv("TESSDATA_PREFIX", previous_.c_str(), 1);
        } else {
            ::unsetenv("TESSDATA_PREFIX");
        }
    }
    MissingLanguageData(const MissingLanguageData&) = delete;
    MissingLanguageData& operator=(const MissingLanguageData&) = delete;

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

} // namespace kp::test
