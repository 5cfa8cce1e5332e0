/*
 * Makes the small inputs the document tests share, such as one-colour images, box annotations and
 * a fixed style, and reads pixels, positions and signal counts back from the results.
 */
#pragma once

#include "KPDocument/DocumentStore.h"

#include <QImage>

namespace kp::test {

inline RasterImage solidImage(int width, int height, QColor color = Qt::red, double scale = 1) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return RasterImage(std::move(image), PixelScale(scale));
}

inline QColor pixel(const RasterImage& image, int x, int y) {
    return image.qImage().pixelColor(x, y);
}

inline AnyAnnotationBody box(double x, double y, double w = 10, double h = 10) {
    return RectangleBody(ImageRect(x, y, w, h), 0);
}

inline AnnotationStyle plainStyle() {
    return {RGBAColor{1, 0, 0, 1}, 2, StrokeDash::solid, FillMode::none, 14, 1};
}

// The rectangle of the first annotation, which the tests place as a box.
inline ImageRect firstBox(const DocumentStore& store) {
    // The store must hold at least one annotation and the first must be a rectangle; neither is
    // checked here.
    return store.annotations().all().front().body.as<RectangleBody>()->rect;
}

// Counts each change signal of a store.
struct SignalCounts {
    int document = 0;
    int undoStack = 0;
    int raster = 0;
    int revision = 0;

    // Counting starts with construction. The connections capture this and last as long as the
    // store does, so the counter must stay in place and outlive the store's last signal.
    explicit SignalCounts(DocumentStore& store) {
        QObject::connect(&store, &DocumentStore::documentChanged, [this] { ++document; });
        QObject::connect(&store, &DocumentStore::undoStackChanged, [this] { ++undoStack; });
        QObject::connect(&store, &DocumentStore::rasterChanged, [this] { ++raster; });
        QObject::connect(&store, &DocumentStore::revisionChanged, [this] { ++revision; });
    }
    void reset() { document = undoStack = raster = revision = 0; }
};

} // namespace kp::test
