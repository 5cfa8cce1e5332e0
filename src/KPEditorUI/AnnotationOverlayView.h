#pragma once

#include "KPAnnotations/OrderedAnnotations.h"
#include "KPEditorUI/OverlayPlan.h"
#include "KPGeometry/CanvasTransform.h"
#include "KPImaging/RasterImage.h"

#include <QRegion>

#include <optional>

class QPainter;

namespace kp {

// The layer of every annotation of the document, except the one under a gesture (the drag scrim draws
// that one). The canvas draws it with the image beneath the gestures, so that it can keep both between
// repaints. The fields are plain values: setting one repaints nothing; the canvas repaints when it is done.
class AnnotationOverlayView final {
public:
    AnnotationOverlayView() = default;
    AnnotationOverlayView(const AnnotationOverlayView&) = delete;
    AnnotationOverlayView& operator=(const AnnotationOverlayView&) = delete;

    [[nodiscard]] const CanvasTransform& transform() const { return transform_; }
    void setTransform(const CanvasTransform& transform) { transform_ = transform; }
    [[nodiscard]] const OrderedAnnotations& annotations() const { return annotations_; }
    void setAnnotations(OrderedAnnotations annotations) { annotations_ = std::move(annotations); }
    // The composed raster the annotations lie on; magnifiers and concealments take their pixels from it.
    [[nodiscard]] const std::optional<RasterImage>& baseImage() const { return baseImage_; }
    void setBaseImage(std::optional<RasterImage> image) { baseImage_ = std::move(image); }
    [[nodiscard]] PixelScale pixelScale() const { return pixelScale_; }
    void setPixelScale(PixelScale scale) { pixelScale_ = scale; }
    // The annotation to leave out.
    [[nodiscard]] const std::optional<AnnotationID>& suppressed() const { return suppressed_; }
    void setSuppressed(std::optional<AnnotationID> id) { suppressed_ = id; }

    // How often the drawing has been planned again (see OverlayPlan).
    [[nodiscard]] int planBuilds() const { return plan_.builds(); }

    // Brings the drawing up to date with the fields, and gives a revision that changes whenever what
    // is drawn does (the transform aside).
    int prepare();
    // Draws the annotations over `dirty`, with the painter in the canvas's user space, as prepare() last
    // brought them up to date; several threads may paint parts of the view at once, each with a painter
    // of its own.
    void paintPrepared(QPainter& painter, const QRegion& dirty) const;
    // Of what prepare() brought up to date: the narrowest style stroke width drawn, in image pixels, and
    // whether anything is drawn at all.
    [[nodiscard]] double narrowestStroke() const { return plan_.narrowestStroke(); }
    [[nodiscard]] bool drawsNothing() const { return plan_.drawsNothing(); }

private:
    CanvasTransform transform_ = CanvasTransform::identity(PixelScale::x2);
    OrderedAnnotations annotations_;
    std::optional<RasterImage> baseImage_;
    PixelScale pixelScale_ = PixelScale::x2;
    OverlayPlan plan_;
    std::optional<AnnotationID> suppressed_;
};

} // namespace kp
