#pragma once

#include "KPAnnotations/OrderedAnnotations.h"
#include "KPEditorUI/OverlayPlan.h"
#include "KPGeometry/CanvasTransform.h"
#include "KPImaging/RasterImage.h"

#include <QWidget>

#include <optional>

namespace kp {

// Draws every annotation of the document over the canvas's image, except the one under a gesture (the
// drag scrim draws that one). Only draws: every mouse event goes through to the canvas beneath. The
// fields are plain values: setting one repaints nothing; the canvas calls update() when it is done.
class AnnotationOverlayView final : public QWidget {
    Q_OBJECT

public:
    explicit AnnotationOverlayView(QWidget* parent = nullptr);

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

    // The canvas beneath may draw this view's annotations into its own pixels, so that it can keep them
    // with the image between repaints; the view then draws nothing itself and only holds what is drawn.
    [[nodiscard]] bool isDrawnBeneath() const { return drawnBeneath_; }
    void setDrawnBeneath(bool drawnBeneath) { drawnBeneath_ = drawnBeneath; }
    // Brings the drawing up to date with the fields, and gives a revision that changes whenever what
    // is drawn does (the transform aside).
    int prepare();
    // Draws the annotations over `dirty`, with the painter in this view's user space, as prepare() last
    // brought them up to date; several threads may paint parts of the view at once, each with a painter
    // of its own.
    void paintPrepared(QPainter& painter, const QRegion& dirty) const;
    // Of what prepare() brought up to date: the narrowest style stroke width drawn, in image pixels.
    [[nodiscard]] double narrowestStroke() const { return plan_.narrowestStroke(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CanvasTransform transform_ = CanvasTransform::identity(PixelScale::x2);
    OrderedAnnotations annotations_;
    std::optional<RasterImage> baseImage_;
    PixelScale pixelScale_ = PixelScale::x2;
    OverlayPlan plan_;
    std::optional<AnnotationID> suppressed_;
    bool drawnBeneath_ = false;
};

} // namespace kp
