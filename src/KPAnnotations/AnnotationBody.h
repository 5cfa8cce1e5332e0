#pragma once

// The interface every annotation body implements. Bodies are immutable value records: an edit gives a
// new body of the same type. The interface is checked at compile time (AnnotationBody); the body union
// dispatches to it without virtual calls.

#include "KPAnnotations/AnnotationID.h"
#include "KPAnnotations/AnnotationKind.h"
#include "KPAnnotations/AnnotationStyle.h"
#include "KPAnnotations/Handle.h"
#include "KPAnnotations/HitResult.h"
#include "KPAnnotations/RenderContext.h"
#include "KPAnnotations/SnapCandidate.h"
#include "KPGeometry/ImageRect.h"

#include <algorithm>
#include <concepts>
#include <optional>
#include <vector>

class QPainter;

namespace kp {

template <class B>
concept AnnotationBody = std::equality_comparable<B> &&
    requires(const B body, const AnnotationStyle& style, const HandleEdit& edit, const ImageVector& v,
             ImagePoint p, ImagePx tolerance, QPainter& painter, const RenderContext& render,
             AnnotationID id) {
    { B::kind } -> std::convertible_to<AnnotationKind>;
    { body.bounds() } -> std::same_as<ImageRect>;
    { body.dirtyBounds(style) } -> std::same_as<ImageRect>;
    { body.handles(style) } -> std::same_as<std::vector<Handle>>;
    { body.applying(edit, style) } -> std::same_as<B>;
    { body.translated(v) } -> std::same_as<B>;
    { body.hitTest(p, tolerance, style) } -> std::same_as<std::optional<HitResult>>;
    { body.draw(painter, style, render) } -> std::same_as<void>;
    { body.snapCandidates(id) } -> std::same_as<std::vector<SnapCandidate>>;
    { body.hitHandle(p, tolerance, style) } -> std::same_as<std::optional<HandleRole>>;
};

// The defaults of the interface. A body derives from AnnotationBodyDefaults<Itself> and declares its
// own dirtyBounds or snapCandidates only where it departs from these.
template <class B> class AnnotationBodyDefaults {
public:
    // The bounds outset by 2 × strokeWidth + 4 on every side.
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const {
        return self().bounds().outsetBy(ImagePx(2 * style.strokeWidth + 4));
    }

    // Six guides from the bounds: left, centre and right verticals, then top, middle and bottom horizontals.
    [[nodiscard]] std::vector<SnapCandidate> snapCandidates(AnnotationID id) const {
        const ImageRect b = self().bounds();
        const double x = b.minX().value, y = b.minY().value, w = b.width().value, h = b.height().value;
        using Axis = SnapCandidate::Axis;
        return {
            {Axis::vertical, ImagePx(x), id},
            {Axis::vertical, ImagePx(x + 0.5 * w), id},
            {Axis::vertical, ImagePx(x + w), id},
            {Axis::horizontal, ImagePx(y), id},
            {Axis::horizontal, ImagePx(y + 0.5 * h), id},
            {Axis::horizontal, ImagePx(y + h), id},
        };
    }

    // The first handle, in handle order, within 1.5 × tolerance of the point (inclusive), even when a
    // later one is closer. Inside the bounds a corner reaches no deeper than a quarter of the shorter side
    // from the edge, so that the middle of a box smaller than the handles' reach still moves it.
    [[nodiscard]] std::optional<HandleRole> hitHandle(ImagePoint p, ImagePx tolerance,
                                                      const AnnotationStyle& style) const {
        const ImageRect b = self().bounds();
        const double x0 = std::min(b.minX().value, b.maxX().value);
        const double x1 = std::max(b.minX().value, b.maxX().value);
        const double y0 = std::min(b.minY().value, b.maxY().value);
        const double y1 = std::max(b.minY().value, b.maxY().value);
        const double depth = std::min({p.x.value - x0, x1 - p.x.value, p.y.value - y0, y1 - p.y.value});
        const bool deepInside = depth > 0.25 * std::min(x1 - x0, y1 - y0);
        const double reach = 1.5 * tolerance.value;
        for (const Handle& handle : self().handles(style)) {
            if (deepInside && handle.role.asCorner()) continue;
            if (p.distance(handle.position).value <= reach) return handle.role;
        }
        return std::nullopt;
    }

    friend bool operator==(const AnnotationBodyDefaults&, const AnnotationBodyDefaults&) = default;

private:
    const B& self() const { return static_cast<const B&>(*this); }
};

} // namespace kp
