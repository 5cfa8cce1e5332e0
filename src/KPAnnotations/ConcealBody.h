#pragma once

#include "KPAnnotations/BoxBodies.h"
#include "KPBase/EnumCases.h"

#include <string_view>

namespace kp {

// How a conceal annotation hides its area.
enum class ConcealMode { pixelate, blur, solid, textOnly };

template <> struct EnumCases<ConcealMode> {
    static constexpr std::array all{ConcealMode::pixelate, ConcealMode::blur, ConcealMode::solid,
                                    ConcealMode::textOnly};
};

[[nodiscard]] std::string_view rawValue(ConcealMode mode);
[[nodiscard]] inline std::string_view id(ConcealMode mode) {
    return rawValue(mode);
}
[[nodiscard]] std::string_view label(ConcealMode mode);
// Only the text inside the area is concealed; the editor's renderer finds it.
[[nodiscard]] constexpr bool isTextTargeted(ConcealMode mode) {
    return mode == ConcealMode::textOnly;
}
// A blur can be partly undone; pixel blocks and a solid fill cannot.
[[nodiscard]] constexpr bool isIrreversible(ConcealMode mode) {
    return mode != ConcealMode::blur;
}

// Hides a rectangular area of the shot. The body only holds the area, the mode and the strength and
// draws an editing guide; the concealing pixels come from ConcealRenderer.
struct ConcealBody : BoxBodyDefaults<ConcealBody> {
    static constexpr AnnotationKind kind = AnnotationKind::conceal;

    ImageRect rect;
    ConcealMode mode = ConcealMode::pixelate;
    // In image pixels: the block size of pixelate and textOnly, the blur radius; solid ignores it.
    // Not limited here; ConcealRenderer applies its lower limits.
    double intensity = 0;

    ConcealBody() = default;
    ConcealBody(ImageRect rect, ConcealMode mode, double intensity)
        : rect(rect), mode(mode), intensity(intensity) {}

    [[nodiscard]] ImageRect bounds() const { return rect; }
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] ConcealBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    // Only the dashed editing guide, and nothing at all for export.
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const ConcealBody&, const ConcealBody&) = default;
};

} // namespace kp
