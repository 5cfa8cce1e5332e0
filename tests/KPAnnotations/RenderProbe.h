#pragma once

// Draws one body into a small transparent image and reads pixels back where the drawing must (or must
// not) have put colour.

#include "KPAnnotations/AnnotationBody.h"
#include "KPAnnotations/TextRenderer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace kp::test {

inline AnnotationStyle style(double strokeWidth, FillMode fill = FillMode::none,
                             StrokeDash dash = StrokeDash::solid, RGBAColor color = RGBAColor::red,
                             double fontSize = 20, double opacity = 1) {
    return {color, strokeWidth, dash, fill, fontSize, opacity};
}

template <AnnotationBody B>
QImage render(const B& body, const AnnotationStyle& s, int width, int height, bool isExport = false,
              std::optional<ImageRect> imageBounds = std::nullopt) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const RenderContext context{PixelScale(1), isExport,
                                imageBounds.value_or(ImageRect(0, 0, width, height))};
    body.draw(painter, s, context);
    painter.end();
    return image;
}

inline int alphaAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y).alpha();
}

// Whether every pixel outside the rectangle (x0, y0)–(x1, y1) is fully transparent.
inline bool clearOutside(const QImage& image, int x0, int y0, int x1, int y1) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (!inside && alphaAt(image, x, y) != 0) return false;
        }
    }
    return true;
}

// Colour components as 0...255 integers, checked within 2 for antialiasing and rounding.
inline void expectColor(const QImage& image, int x, int y, int r, int g, int b, int a) {
    const QColor c = image.pixelColor(x, y);
    EXPECT_NEAR(c.red(), r, 2) << "red at " << x << "," << y;
    EXPECT_NEAR(c.green(), g, 2) << "green at " << x << "," << y;
    EXPECT_NEAR(c.blue(), b, 2) << "blue at " << x << "," << y;
    EXPECT_NEAR(c.alpha(), a, 2) << "alpha at " << x << "," << y;
}

// Text measures depend on the font; without it every expectation about them is meaningless.
inline void requireAnnotationFont() {
    ASSERT_TRUE(TextRenderer::fontIsAvailable())
        << "the annotation font Inter (Semi Bold) is not installed; install the Debian package fonts-inter";
}

} // namespace kp::test
