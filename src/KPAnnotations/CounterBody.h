#pragma once

#include "KPAnnotations/AnnotationBody.h"

#include <cstdint>

namespace kp {

// A numbered disc for step-by-step callouts. No handles.
struct CounterBody : AnnotationBodyDefaults<CounterBody> {
    static constexpr AnnotationKind kind = AnnotationKind::counter;
    // The selection box is this square, whatever the style's font size.
    static constexpr double boundsSide = 52;

    ImagePoint center;
    std::int64_t number = 1;

    CounterBody() = default;
    CounterBody(ImagePoint center, std::int64_t number) : center(center), number(number) {}

    // The disc's radius: 0.9 × the font size, at least 14.
    [[nodiscard]] static double radius(const AnnotationStyle& style);

    [[nodiscard]] ImageRect bounds() const;
    // A square around the centre of half-side radius + strokeWidth + 4: the disc may reach outside bounds.
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle&) const { return {}; }
    [[nodiscard]] CounterBody applying(const HandleEdit&, const AnnotationStyle&) const { return *this; }
    [[nodiscard]] CounterBody translated(const ImageVector& v) const { return {center + v, number}; }
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    // The disc in the style colour, a white ring and the number in white.
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const CounterBody&, const CounterBody&) = default;
};

} // namespace kp
