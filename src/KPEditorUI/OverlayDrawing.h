#pragma once

#include "KPAnnotations/OrderedAnnotations.h"
#include "KPGeometry/CanvasTransform.h"
#include "KPImaging/RasterImage.h"

#include <optional>
#include <unordered_set>

class QWidget;

namespace kp::OverlayDrawing {

// Sets up a view that only draws: transparent, and never the target of a click.
void makeDrawingOnly(QWidget& view);

// Draws annotations over the whole view in the editor look, image pixels mapped onto the view by the
// transform; nothing when the view cannot be painted on.
void drawAnnotations(QWidget& view, const CanvasTransform& transform, const OrderedAnnotations& annotations,
                     const std::optional<RasterImage>& baseImage, PixelScale pixelScale,
                     const std::unordered_set<AnnotationID>& skipping);

} // namespace kp::OverlayDrawing
