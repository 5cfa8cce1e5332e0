#pragma once

#include "KPAnnotations/OrderedAnnotations.h"
#include "KPEditorUI/OverlayPlan.h"
#include "KPGeometry/CanvasTransform.h"
#include "KPImaging/RasterImage.h"

#include <QRegion>

#include <optional>

class QPainter;

namespace kp {

// The layer of only the annotation under a gesture, above all the others, so that it moves without
// redrawing the rest. The fields are plain values: setting one repaints nothing; the canvas repaints when
// it is done.
class DragScrimView final {
public:
    DragScrimView() = default;
    DragScrimView(const DragScrimView&) = delete;
    DragScrimView& operator=(const DragScrimView&) = delete;

    [[nodiscard]] const CanvasTransform& transform() const { return transform_; }
    void setTransform(const CanvasTransform& transform) { transform_ = transform; }
    // The one annotation to draw; none draws nothing.
    [[nodiscard]] const std::optional<Annotation>& annotation() const { return annotation_; }
    void setAnnotation(std::optional<Annotation> annotation) { annotation_ = std::move(annotation); }
    // The document's annotations, which are not drawn here: a magnifier being dragged shows the image
    // with their concealments applied, as it will in the output.
    [[nodiscard]] const OrderedAnnotations& concealing() const { return concealing_; }
    void setConcealing(OrderedAnnotations annotations) { concealing_ = std::move(annotations); }
    [[nodiscard]] const std::optional<RasterImage>& baseImage() const { return baseImage_; }
    void setBaseImage(std::optional<RasterImage> image) { baseImage_ = std::move(image); }
    [[nodiscard]] PixelScale pixelScale() const { return pixelScale_; }
    void setPixelScale(PixelScale scale) { pixelScale_ = scale; }

    // How often the drawing has been planned again (see OverlayPlan).
    [[nodiscard]] int planBuilds() const { return plan_.builds(); }

    // Draws the annotation over `dirty`, with the painter in the canvas's user space.
    void paint(QPainter& painter, const QRegion& dirty);

private:
    CanvasTransform transform_ = CanvasTransform::identity(PixelScale::x2);
    std::optional<Annotation> annotation_;
    OrderedAnnotations concealing_;
    std::optional<RasterImage> baseImage_;
    PixelScale pixelScale_ = PixelScale::x2;
    OverlayPlan plan_;
};

} // namespace kp
