#pragma once

// Geometry and painting helpers shared by the bodies.

#include "KPAnnotations/AnnotationStyle.h"
#include "KPAnnotations/Handle.h"
#include "KPGeometry/ImageRect.h"

#include <QBrush>
#include <QColor>
#include <QPen>

#include <array>
#include <span>

namespace kp::Draw {

// The four corner handles of rect as stored (not normalised): topLeft, topRight, bottomLeft, bottomRight.
[[nodiscard]] std::array<Handle, 4> corners(const ImageRect& rect);
[[nodiscard]] std::vector<Handle> cornerHandles(const ImageRect& rect);

// radius, at most half the smaller side of rect (whichever way the rectangle is stored).
[[nodiscard]] double cornerRadiusWithin(const ImageRect& rect, double radius);

// Distance in image pixels from p to the segment a–b (to a when the two ends coincide).
[[nodiscard]] double distance(ImagePoint p, ImagePoint a, ImagePoint b);

// The style colour's red, green and blue at the given alpha (the colour's own alpha is not used).
[[nodiscard]] QColor colorWithAlpha(const RGBAColor& color, double alpha);

// Sets a dash given in image pixels. Qt counts dash lengths in pen widths, so they are divided by the
// pen's width; a zero width or a pattern of zeros cannot be expressed and draws solid, as does an
// empty pattern (set explicitly, so that no earlier dash carries over).
void setDashInPixels(QPen& pen, std::span<const double> pixels);

// The standard stroke: colour alpha × opacity, the style's width, round cap and join, the style's dash.
[[nodiscard]] QPen standardPen(const AnnotationStyle& style);

// Fill of the rectangle and oval: alpha fill.alpha × opacity; no brush when the fill mode is none.
[[nodiscard]] QBrush fillBrush(const AnnotationStyle& style);

} // namespace kp::Draw
