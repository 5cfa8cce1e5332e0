#pragma once

#include "KPAnnotations/AnyAnnotationBody.h"
#include "KPAnnotations/ZIndex.h"

namespace kp {

// One mark placed over a capture: identity, stacking value, style and body. An edit gives a changed
// copy; the identifier never changes (a duplicate is a new record with a new identifier).
struct Annotation {
    AnnotationID id;
    ZIndex z;
    AnnotationStyle style;
    AnyAnnotationBody body;

    Annotation(AnnotationID id, ZIndex z, AnnotationStyle style, AnyAnnotationBody body)
        : id(id), z(z), style(style), body(std::move(body)) {}

    // The body's operations, with the annotation's own style where the body needs one.
    [[nodiscard]] AnnotationKind kind() const { return body.kind(); }
    [[nodiscard]] ImageRect bounds() const { return body.bounds(); }
    [[nodiscard]] ImageRect dirtyBounds() const { return body.dirtyBounds(style); }
    [[nodiscard]] std::vector<Handle> handles() const { return body.handles(style); }
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance) const {
        return body.hitTest(p, tolerance, style);
    }

    // All four fields equal; z compares as a number, so a NaN z equals nothing.
    friend bool operator==(const Annotation&, const Annotation&) = default;
};

} // namespace kp
