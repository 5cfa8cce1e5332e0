#pragma once

#include "KPAnnotations/BoxBodies.h"
#include "KPBase/EnumCases.h"

#include <string_view>

namespace kp {

// Darkens everything outside a hole with translucent black and outlines the hole. The hole's box is hit
// whatever the shape; the darkened area is not part of the body.
struct SpotlightBody : BoxBodyDefaults<SpotlightBody> {
    enum class Shape { rectangle, ellipse };

    static constexpr AnnotationKind kind = AnnotationKind::spotlight;

    ImageRect rect; // the hole's box, as stored
    Shape shape = Shape::rectangle;
    double dimming = 0; // opacity of the black outside the hole; clamped to 0...1 only when drawn

    SpotlightBody() = default;
    SpotlightBody(ImageRect rect, Shape shape, double dimming) : rect(rect), shape(shape), dimming(dimming) {}

    [[nodiscard]] ImageRect bounds() const { return rect; }
    // The hole and its outline, whatever the style; not the darkened area around it.
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] SpotlightBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const SpotlightBody&, const SpotlightBody&) = default;
};

template <> struct EnumCases<SpotlightBody::Shape> {
    static constexpr std::array all{SpotlightBody::Shape::rectangle, SpotlightBody::Shape::ellipse};
};

[[nodiscard]] std::string_view rawValue(SpotlightBody::Shape shape);
[[nodiscard]] inline std::string_view id(SpotlightBody::Shape shape) {
    return rawValue(shape);
}
[[nodiscard]] std::string_view label(SpotlightBody::Shape shape);

} // namespace kp
