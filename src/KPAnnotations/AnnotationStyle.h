#pragma once

#include "KPAnnotations/RGBAColor.h"
#include "KPAnnotations/StrokeDash.h"
#include "KPGeometry/PixelScale.h"

#include <functional>

namespace kp {

// How one annotation is drawn. Lengths are image pixels; strokes use alpha color.a × opacity.
struct AnnotationStyle {
    RGBAColor color;
    double strokeWidth = 0;
    StrokeDash dash = StrokeDash::solid;
    FillMode fill = FillMode::none;
    double fontSize = 0;
    double opacity = 1;

    // The same style for an image at that scale: a style given in screen points becomes image pixels.
    [[nodiscard]] AnnotationStyle scaled(PixelScale scale) const {
        AnnotationStyle s = *this;
        s.strokeWidth *= scale.value();
        s.fontSize *= scale.value();
        return s;
    }

    friend bool operator==(const AnnotationStyle&, const AnnotationStyle&) = default;
};

} // namespace kp

template <> struct std::hash<kp::AnnotationStyle> {
    std::size_t operator()(const kp::AnnotationStyle& s) const noexcept {
        std::size_t seed = std::hash<kp::RGBAColor>{}(s.color);
        kp::hashCombine(seed, s.strokeWidth);
        kp::hashCombine(seed, static_cast<double>(s.dash));
        kp::hashCombine(seed, static_cast<double>(s.fill));
        kp::hashCombine(seed, s.fontSize);
        kp::hashCombine(seed, s.opacity);
        return seed;
    }
};
