/*
 * Declares the model of an ellipse as a value holding just its box; fill and stroke come from the
 * style passed to the methods, so one body can be hit or drawn under different styles.
 */
#pragma once

#include "KPAnnotations/AnnotationBody.h"

namespace kp {

// An ellipse inscribed in a box, optionally filled.
struct OvalBody : AnnotationBodyDefaults<OvalBody> {
    static constexpr AnnotationKind kind = AnnotationKind::oval;

    ImageRect rect;

    OvalBody() = default;
    explicit OvalBody(ImageRect rect) : rect(rect) {}

    // The bare box, without room for the stroke, half of which lies outside the outline.
    [[nodiscard]] ImageRect bounds() const { return rect; }
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] OvalBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    [[nodiscard]] OvalBody translated(const ImageVector& v) const;
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const OvalBody&, const OvalBody&) = default;
};

} // namespace kp
