#pragma once

#include "KPAnnotations/AnnotationBody.h"
#include "KPBase/EnumCases.h"

#include <QRectF>
#include <QString>

#include <algorithm>

#include <string_view>

namespace kp {

// A measuring line with a tick across each end and its length on a dark plate beside the middle.
struct RulerBody : AnnotationBodyDefaults<RulerBody> {
    enum class Unit { pixels, points };

    static constexpr AnnotationKind kind = AnnotationKind::ruler;

    ImagePoint start;
    ImagePoint end;
    Unit unit = Unit::pixels;

    RulerBody() = default;
    RulerBody(ImagePoint start, ImagePoint end, Unit unit) : start(start), end(end), unit(unit) {}

    [[nodiscard]] ImageRect bounds() const;
    // Room for the ticks and the label on either side of the line.
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] RulerBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    [[nodiscard]] RulerBody translated(const ImageVector& v) const;
    // The line is hit; the label plate is not.
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    // The dark plate of a label of that size: beside the middle of the line and clear of it, inside
    // `within` (the image) where it fits there.
    [[nodiscard]] QRectF labelPlate(QSizeF textSize, const AnnotationStyle& style,
                                    const ImageRect& within) const;
    static constexpr double plateMarginX = 6;
    static constexpr double plateMarginY = 3;
    [[nodiscard]] static double tickLength(const AnnotationStyle& style) {
        return std::max(2.5 * style.strokeWidth, 6.0);
    }

    // The label: the length rounded to a whole number of the unit, "120 px" or "60 pt".
    [[nodiscard]] QString measurement(PixelScale scale) const;

    friend bool operator==(const RulerBody&, const RulerBody&) = default;
};

template <> struct EnumCases<RulerBody::Unit> {
    static constexpr std::array all{RulerBody::Unit::pixels, RulerBody::Unit::points};
};

[[nodiscard]] std::string_view rawValue(RulerBody::Unit unit);
[[nodiscard]] inline std::string_view id(RulerBody::Unit unit) {
    return rawValue(unit);
}
[[nodiscard]] std::string_view label(RulerBody::Unit unit);
[[nodiscard]] std::string_view suffix(RulerBody::Unit unit);

} // namespace kp
