#pragma once
// Where the overlay puts its marks, in the overlay's own points (y downward from its top-left corner). Kept
// apart from the painting so that every placement rule can be checked without drawing.

#include "KPGeometry/ImageRect.h"
#include "KPGeometry/PixelScale.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kp::SelectionOverlayLayout {

inline constexpr double dimmingAlpha = 0.45;
inline constexpr double cornerDotDiameter = 5;
inline constexpr double loupeSide = 132;
// Points of the frozen picture the loupe shows across: 132 / 16.5 magnifies 8 times.
inline constexpr double loupeSourceSide = 16.5;
inline constexpr double loupeOffset = 20;

// The rectangle spanned by the drag's two points.
[[nodiscard]] QRectF spanned(QPointF anchor, QPointF current);
// Only a rectangle at least 1 point wide and high is a selection.
[[nodiscard]] bool isSelection(const QRectF& r);
// The point p moved onto the nearer diagonal through the anchor, so that the spanned rectangle is square;
// the square never grows past `bounds`, where it would be clipped into a rectangle.
[[nodiscard]] QPointF squared(QPointF anchor, QPointF p, const QRectF& bounds);

// "30 × 40 px" at scale 1, as the editor counts; above it the points first: "30 × 40 pt   60 × 80 px".
[[nodiscard]] QString sizeLabelText(QSizeF size, PixelScale scale);
// The label's box for a text of textSize under (or, without room, above) the selection r.
[[nodiscard]] QRectF sizeLabelBox(const QRectF& r, QSizeF textSize, QSizeF bounds);

// The loupe's box beside the pointer, flipped to the other side where it would leave the bounds or cover
// `avoid` (the size label); always inside the bounds when they are larger than the box.
[[nodiscard]] QRectF loupeBox(QPointF cursor, QSizeF bounds, const std::optional<QRectF>& avoid = {});
// The square of the frozen picture, in its pixels, that the loupe magnifies.
[[nodiscard]] ImageRect loupeSource(QPointF cursor, PixelScale scale);
// The outline of one source pixel at the centre of the loupe box.
[[nodiscard]] QRectF loupePixelMark(const QRectF& box, PixelScale scale);

} // namespace kp::SelectionOverlayLayout
