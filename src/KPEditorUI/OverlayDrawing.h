#pragma once

#include "KPAnnotations/OrderedAnnotations.h"
#include "KPGeometry/CanvasTransform.h"
#include "KPImaging/RasterImage.h"

#include <QRegion>

#include <optional>
#include <unordered_set>

class QWidget;

namespace kp {
class OverlayPlan;
}

namespace kp::OverlayDrawing {

// Sets up a view that only draws: transparent, and never the target of a click.
void makeDrawingOnly(QWidget& view);

// Draws annotations over the view's dirty region in the editor look, image pixels mapped onto the view
// by the transform, through the view's own plan; nothing when the view cannot be painted on.
void drawAnnotations(QWidget& view, OverlayPlan& plan, const QRegion& dirty, const CanvasTransform& transform,
                     const OrderedAnnotations& annotations, const std::optional<RasterImage>& baseImage,
                     PixelScale pixelScale, const std::unordered_set<AnnotationID>& skipping);

} // namespace kp::OverlayDrawing
