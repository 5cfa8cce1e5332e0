#pragma once

// One body of every kind, in kind order, with values that use every field (fractions, negatives, a
// target, an image) so that a lost or swapped field shows.

#include "KPAnnotations/Annotation.h"
#include "KPAnnotations/ImageOverlayCodec.h"

#include <QImage>

#include <vector>

namespace kp::test {

inline QByteArray samplePng() {
    QImage image(3, 2, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(200, 30, 90, 128));
    return *ImageOverlayCodec::encode(RasterImage(image, PixelScale(1)), 2048);
}

inline std::vector<AnyAnnotationBody> sampleBodies() {
    return {
        ArrowBody({1.5, 2}, {100, -40.25}, -0.3, true),
        LineBody({0, 0}, {10, 20}),
        RectangleBody(ImageRect(10, 20, -30, 40), 6.5),
        OvalBody(ImageRect(1, 2, 3, 4)),
        TextBody("Step \u00e9 \"one\"", {12, 34}, ImagePoint(50, 60), true),
        FreehandBody({{0, 0}, {1.25, 2}, {3, -4}}),
        HighlighterBody({{5, 5}, {50, 5}}),
        CounterBody({100, 100}, -4),
        ConcealBody(ImageRect(10, 10, 20, 20), ConcealMode::textOnly, 12),
        SpotlightBody(ImageRect(0, 0, 50, 25), SpotlightBody::Shape::ellipse, 0.6),
        MagnifierBody(ImageRect(20, 20, 80, 80), 2.5, true),
        RulerBody({0, 0}, {120, 0}, RulerBody::Unit::points),
        ImageOverlayBody(ImageRect(5, 6, 30, 20), samplePng(), 1.5),
    };
}

inline AnnotationStyle sampleStyle() {
    return {RGBAColor{0.93, 0.21, 0.2, 0.75}, 3.5, StrokeDash::dotted, FillMode::translucent, 18, 0.8};
}

// An identifier whose text form starts with the given hexadecimal digit.
inline AnnotationID idStartingWith(char digit, int serial = 0) {
    const QString text =
        QString("%1%2-0000-4000-8000-000000000000").arg(QChar(digit)).arg(serial, 7, 10, QChar('0'));
    return AnnotationID(QUuid::fromString(text));
}

inline Annotation annotation(AnnotationID id, double z, AnyAnnotationBody body,
                             AnnotationStyle style = sampleStyle()) {
    return Annotation(id, ZIndex{z}, style, std::move(body));
}

} // namespace kp::test
