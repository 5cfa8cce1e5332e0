#pragma once

#include "KPAnnotations/BoxBodies.h"

namespace kp {

// An inset showing the pixels under its own centre enlarged, in an elliptical or rounded frame. The
// body draws only the frame; the enlarged pixels come from MagnifierRenderer. The whole box is hit, for a
// circular frame too.
struct MagnifierBody : BoxBodyDefaults<MagnifierBody> {
    static constexpr AnnotationKind kind = AnnotationKind::magnifier;
    static constexpr double minimumZoom = 1.1;
    // Corner radius of the rounded frame; a frame smaller than twice this draws a smaller one.
    static constexpr double frameCornerRadius = 6;

    ImageRect rect; // the frame, where the enlarged pixels appear
    double zoom = minimumZoom;
    bool isCircular = true; // an ellipse inscribed in rect (resized as a square), else a rounded rectangle

    MagnifierBody() = default;
    // zoom below minimumZoom, or not a number, is stored as minimumZoom.
    MagnifierBody(ImageRect rect, double zoom, bool isCircular);

    // The area shown enlarged: centred on rect's centre, 1 / zoom of its size.
    [[nodiscard]] ImageRect sourceRect() const;
    // The frame's corner radius: frameCornerRadius, at most half the frame's smaller side.
    [[nodiscard]] double drawnCornerRadius() const;

    [[nodiscard]] ImageRect bounds() const { return rect; }
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    // The box edit rule; a circular magnifier always resizes as a square.
    [[nodiscard]] MagnifierBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    // The frame only, always solid.
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const MagnifierBody&, const MagnifierBody&) = default;
};

} // namespace kp
