#pragma once

#include "KPDocument/DocumentStore.h"

#include <QImage>
#include <QStringList>

#include <ostream>

// Readable failure messages for the values these tests compare.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace kp {

inline void PrintTo(const ImagePoint& p, std::ostream* os) {
    *os << p.description();
}
inline void PrintTo(const ImageRect& r, std::ostream* os) {
    *os << r.description();
}

} // namespace kp

namespace kp::test {

inline RasterImage solidImage(int width, int height, QColor color = Qt::white, double scale = 1) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return RasterImage(std::move(image), PixelScale(scale));
}

// Filled, so that a press anywhere inside a box takes it.
inline AnnotationStyle plainStyle() {
    return {RGBAColor::blue, 2, StrokeDash::solid, FillMode::translucent, 14, 1};
}

// The store's undo list, oldest first. Reading it walks the history back and forth, which leaves the
// document as it was but clears its selections.
inline QStringList undoNames(DocumentStore& store) {
    QStringList names;
    while (const auto name = store.undoName()) {
        names.prepend(*name);
        store.undo();
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        store.redo();
    return names;
}

} // namespace kp::test
