#pragma once

#include "KPAnnotations/Annotation.h"
#include "KPAnnotations/AnnotationID.h"
#include "KPEditorUI/AnnotationOverlayView.h"
#include "KPEditorUI/ChromeOverlayView.h"
#include "KPEditorUI/DragScrimView.h"
#include "KPEditorUI/ImageLayer.h"
#include "KPEditorUI/SnapEngine.h"
#include "KPGeometry/CanvasTransform.h"
#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageRect.h"
#include "KPImaging/RasterImage.h"
#include "KPMeasure/RulerEngine.h"

#include <QPointF>
#include <QRegion>
#include <QWidget>

#include <optional>

namespace kp {

class DocumentStore;
class MeasurementController;
class TextEditingOverlay;
class ToolController;

// The content of an editor window: the document's raster at a zoom and pan of its own, the layers that
// draw annotations and chrome above it in one pass, the in-place text field, the area selection in image
// pixels, and every pointer and key input of the editor. It owns no document state beyond the image it shows
// and the selection: the store, tool controller and measurement controller are injected by the window, and
// every change is reported through the signals.
class CanvasView final : public QWidget {
    Q_OBJECT

public:
    // Interaction distances, in view points, so that they feel the same at every zoom.
    static constexpr double hitToleranceViewPoints = 9.0;
    static constexpr double snapThresholdViewPoints = 7.0;
    static constexpr double fitPadding = 24.0;
    static constexpr double selectionZoomMargin = 20.0;
    // Ruler measuring and auto-fit pull in pixels whose luma lies within this of the start.
    static constexpr float edgeThreshold = 24.0f;
    // A wheel notch (120 units of Qt's angle delta) counts as this many view points of scrolling.
    static constexpr double wheelPanPerNotch = 40.0;
    static constexpr double wheelZoomPerNotch = 10.0;
    // However fast one event spins the wheel, it zooms by at most this factor (or its inverse).
    static constexpr double maximumZoomFactorPerEvent = 2.0;

    explicit CanvasView(RasterImage image, QWidget* parent = nullptr);
    ~CanvasView() override;
    CanvasView(const CanvasView&) = delete;
    CanvasView& operator=(const CanvasView&) = delete;

    // Collaborators, set by the window after construction. Without one, what needs it does nothing.
    void setStore(DocumentStore* store) { store_ = store; }
    void setTools(ToolController* tools) { tools_ = tools; }
    void setMeasurement(MeasurementController* measurement) { measurement_ = measurement; }
    [[nodiscard]] DocumentStore* store() const { return store_; }
    [[nodiscard]] ToolController* tools() const { return tools_; }
    [[nodiscard]] MeasurementController* measurement() const { return measurement_; }

    [[nodiscard]] const CanvasTransform& canvasTransform() const { return transform_; }
    [[nodiscard]] const RasterImage& image() const { return image_; }
    [[nodiscard]] const std::optional<ImageRect>& selection() const { return selection_; }
    [[nodiscard]] const std::optional<SnapEngine>& snapEngine() const { return snapEngine_; }
    [[nodiscard]] bool isDraggingSelection() const { return isDraggingSelection_; }
    [[nodiscard]] bool isPanning() const { return isPanning_; }
    [[nodiscard]] bool spaceHeld() const { return spaceHeld_; }
    // Cursors this canvas has pushed onto the application's cursor stack and not yet popped.
    [[nodiscard]] int pushedCursors() const { return pushedCursors_; }

    // Shows a new raster and selection; a new pixel size refits, the same size keeps zoom and pan.
    void showImage(const RasterImage& image, std::optional<ImageRect> selection);
    // Hands the store's annotations and the gesture's annotation to the two annotation layers.
    void refreshAnnotations();
    void zoomToFit();
    void zoomAboutCentre(double zoom);
    void zoomToSelection();
    // Adopts the window's device pixel ratio; the zoom stays, so the image keeps its device-pixel size.
    void syncBackingScale();
    void beginEditingText(const Annotation& annotation);

    [[nodiscard]] QString sizeLabelText(const ImageRect& selection) const {
        return ChromeOverlayView::sizeLabelText(selection, image_.pixelScale());
    }
    // The text annotation open in the field, as it was when the edit began.
    [[nodiscard]] const std::optional<Annotation>& editedText() const { return editedText_; }
    // Where the pointer is while it drags out the area selection.
    [[nodiscard]] const std::optional<ImagePoint>& selectionCursor() const { return selectionCursor_; }

    [[nodiscard]] const AnnotationOverlayView* annotationView() const { return &annotationLayer_; }
    [[nodiscard]] const DragScrimView* dragScrim() const { return &dragScrim_; }
    [[nodiscard]] TextEditingOverlay* textEditor() const { return textEditor_; }
    // Whether repaints copy what the canvas kept of its image and annotations (the default) or draw them
    // again, on this thread alone, every time.
    void setKeepsPixels(bool keeps);
    // Whether the pixel grid shows at high zoom (the default) or never.
    void setShowsPixelGrid(bool shows);
    [[nodiscard]] bool showsPixelGrid() const { return showsPixelGrid_; }
    // Whether the canvas first shows its image at 100% (one device pixel per image pixel, centred) instead
    // of fitted to the view.
    void setOpensAtActualSize(bool actualSize) { opensAtActualSize_ = actualSize; }

    // The image point under a view point, and back.
    [[nodiscard]] ImagePoint imagePoint(QPointF viewPoint) const;
    [[nodiscard]] QPointF viewPoint(ImagePoint imagePoint) const;

signals:
    // The area selection the user drew, moved or resized; a rectangle without area stands for none.
    void selectionChanged(std::optional<kp::ImageRect> selection);
    void transformChanged(const kp::CanvasTransform& transform);
    // Return or Enter: crop to the selection.
    void commitCropRequested();
    // An annotation was added, changed or removed from the canvas.
    void annotationsChanged();
    // A pointer reading, a ruler measurement or the logical-points setting changed from the canvas.
    void measurementChanged();
    void statusMessage(const QString& text);
    // Escape found no gesture to cancel, no annotation to deselect and no selection to clear. The window
    // may close in answer, deleting this canvas.
    void escapedWithNothingToClear();
    // A right click that did not pan, over an annotation, which is selected now; `global` is where the
    // pointer is on the screen.
    void annotationMenuRequested(const kp::Annotation& annotation, QPoint global);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct PanOrigin {
        QPointF mouse;
        ImagePoint imageOrigin;
    };

    [[nodiscard]] double k() const;
    [[nodiscard]] ImageRect imageBounds() const;
    [[nodiscard]] std::optional<AnnotationID> gestureAnnotationID() const;
    [[nodiscard]] CanvasTransform centred(double zoom) const;
    // The transform with the image moved into the view where it left part of the view empty.
    [[nodiscard]] CanvasTransform keptInView(const CanvasTransform& t) const;
    void apply(const CanvasTransform& transform);
    void afterTransformChange();
    void redisplay();
    void handAnnotationsToViews();
    // Lays the text field over the text being edited at the current zoom and pan.
    void layTextEditor();

    // Input (CanvasView+Input.cpp).
    void leftPress(QMouseEvent* event, int clickCount);
    void beginSnapping();
    void startPan(QPointF windowPoint);
    void continuePan(QPointF windowPoint);
    void endPan();
    void handleEscape();
    void handleDelete();
    void growSelection(double by);
    bool handleArrowKey(int key, double step, bool resize);
    void nudge(double dx, double dy, bool resize);
    bool measureIfNoSelection(Axis axis);
    bool handleMeasurementKey(QKeyEvent* event);
    void zoomAt(double zoom, QPointF anchor);
    void pushCursor(Qt::CursorShape shape);
    void popCursor();

    CanvasTransform transform_{1.0, ImagePoint::zero, PixelScale::x2};
    RasterImage image_;
    std::optional<ImageRect> selection_;

    AnnotationOverlayView annotationLayer_;
    DragScrimView dragScrim_;
    ChromeOverlayView chromeOverlay_;
    ImageLayer imageLayer_;
    TextEditingOverlay* textEditor_ = nullptr;
    std::optional<Annotation> editedText_;

    // Owned by the window, which outlives its canvas.
    DocumentStore* store_ = nullptr;
    ToolController* tools_ = nullptr;
    MeasurementController* measurement_ = nullptr;

    std::optional<SnapEngine> snapEngine_;
    std::optional<ImagePoint> anchor_;
    bool isDraggingSelection_ = false;
    std::optional<ImagePoint> selectionCursor_;
    bool isPanning_ = false;
    std::optional<QPointF> rightPressAt_; // a right press, while it may still be a click
    std::optional<PanOrigin> panOrigin_;
    bool spaceHeld_ = false;
    int pushedCursors_ = 0;
    int panCursorPushes_ = 0;
    bool shownOnce_ = false;
    bool showsPixelGrid_ = true;
    bool opensAtActualSize_ = false;
};

} // namespace kp
