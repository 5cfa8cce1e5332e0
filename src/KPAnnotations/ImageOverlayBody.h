#pragma once

#include "KPAnnotations/BoxBodies.h"
#include "KPImaging/RasterImage.h"

#include <QByteArray>

#include <optional>

namespace kp {

// A picture placed over the shot, kept as the bytes of a PNG file. The body draws only an editing
// guide; the renderer decodes the picture (ImageOverlayCodec::decode) and draws it into rect. The whole
// box is hit, transparent parts of the picture included.
struct ImageOverlayBody : BoxBodyDefaults<ImageOverlayBody> {
    static constexpr AnnotationKind kind = AnnotationKind::imageOverlay;
    // The largest PNG an overlay accepts: 8 MiB.
    static constexpr qsizetype maximumBytes = 8'388'608;
    // A placed picture is shrunk to at most this many pixels on its longer side before it is stored.
    static constexpr int maximumDimension = 2048;

    ImageRect rect;           // the area the picture covers
    QByteArray data;          // a complete PNG file
    double naturalAspect = 1; // the picture's width ÷ height, greater than 0

    ImageOverlayBody() = default;
    // An aspect that is not greater than 0 (or not a number) is stored as 1.
    ImageOverlayBody(ImageRect rect, QByteArray data, double naturalAspect);

    // The picture encoded (shrunk to maximumDimension) over the given rectangle, with the aspect of the
    // picture passed in; none when it cannot be encoded or its PNG exceeds maximumBytes.
    [[nodiscard]] static std::optional<ImageOverlayBody> make(const RasterImage& image,
                                                              const ImageRect& rect);

    [[nodiscard]] ImageRect bounds() const { return rect; }
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    // Corner drags keep the picture's aspect, the width following the pointer; constrained, the aspect
    // is free.
    [[nodiscard]] ImageOverlayBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    // Only the dashed editing guide, and nothing at all for export.
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const ImageOverlayBody&, const ImageOverlayBody&) = default;
};

} // namespace kp
