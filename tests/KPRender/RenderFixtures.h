#pragma once

// Small documents for the renderer's tests: a base image whose every pixel differs from its neighbours,
// annotations built in one line, and seams that count or fail.

#include "KPAnnotations/Annotation.h"
#include "KPAnnotations/ImageOverlayCodec.h"
#include "KPDocument/ShotDocument.h"
#include "KPRender/AnnotationRenderer.h"

#include <QImage>
#include <QPainter>
#include <QUuid>

#include <cstdlib>
#include <memory>

namespace kp::test {

// Red follows x, green follows y, blue mixes both: a shifted or missing pixel shows.
inline QImage patternImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x] = uchar(x * 7);
            row[4 * x + 1] = uchar(y * 5);
            row[4 * x + 2] = uchar((x * 3 + y * 11) ^ 0x55);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

inline AnnotationStyle strokeStyle(double width = 4, FillMode fill = FillMode::none, double opacity = 1) {
    return {RGBAColor::blue, width, StrokeDash::solid, fill, 24, opacity};
}

inline Annotation make(AnyAnnotationBody body, AnnotationStyle style = strokeStyle()) {
    return Annotation(AnnotationID(QUuid::createUuid()), ZIndex{0}, style, std::move(body));
}

inline ShotDocument document(const QImage& base, std::vector<Annotation> annotations = {},
                             PixelScale scale = PixelScale::x1) {
    ShotDocument doc(RasterImage(base, scale), ShotDocument::Clock::now(), false);
    for (const auto& a : annotations)
        doc.annotations.append(a);
    return doc;
}

inline QByteArray solidPng(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return *ImageOverlayCodec::encode(RasterImage(image, PixelScale::x1), 2048);
}

// The body drawn by itself onto a copy of the base, as the output draws it.
inline QImage bodyDrawnOn(const QImage& base, const Annotation& annotation, bool isExport = true) {
    QImage image = base.copy();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    annotation.body.draw(
        painter, annotation.style,
        RenderContext{PixelScale::x1, isExport, ImageRect(0.0, 0.0, base.width(), base.height())});
    return image;
}

inline int channelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

// The largest component difference over the rectangle (the whole image when none).
inline int largestDifference(const QImage& a, const QImage& b, QRect area = {}) {
    if (area.isNull()) area = a.rect();
    int worst = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            worst = std::max(worst, channelDifference(a.pixel(x, y), b.pixel(x, y)));
    }
    return worst;
}

// A renderer of its own: empty caches, and a text search that counts its calls and answers as told.
struct RenderRig {
    TextRegionCache textRegions;
    OverlayImageCache pictures;
    int searches = 0;
    std::optional<std::expected<std::vector<ImageRect>, RecognitionError>> answer;
    int allocations = 0;
    int failAllocationNumber = 0; // the allocation that fails, counting from 1; 0 for none

    RenderServices services() {
        RenderServices s;
        s.textRegions = &textRegions;
        s.pictures = &pictures;
        s.searchText = [this](const RasterImage& image, const ImageRect& rect) {
            ++searches;
            return answer ? *answer : TextRegionCache::standardSearch()(image, rect);
        };
        s.allocate = [this](int width, int height) {
            ++allocations;
            if (allocations == failAllocationNumber) return QImage();
            return QImage(width, height, QImage::Format_RGBA8888_Premultiplied);
        };
        return s;
    }
};

} // namespace kp::test
