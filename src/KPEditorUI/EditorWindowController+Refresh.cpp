#include "KPEditorUI/EditorWindowController.h"

#include "KPEditorUI/AnnotationOverlayView.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/ToolController.h"

#include <QTimer>

#include <utility>
#include <vector>

namespace kp {

// Commands change the store and the controllers and nothing else: every view follows from their change
// signals. A drag step, a hover or an undo may set off several signals; they are folded into one refresh
// of each stale part in the next turn of the event loop. The canvas repaints what its own input changes
// at once (a drag step marks only the region it changed), and messages show at once.
void EditorWindowController::wireChanges() {
    const auto marking = [this](std::initializer_list<Part> parts) {
        return [this, parts = std::vector<Part>(parts)] {
            for (const Part part : parts)
                stale_ |= static_cast<unsigned>(part);
            scheduleRefresh();
        };
    };
    const auto all = {Part::canvas, Part::toolbar, Part::status};
    DocumentStore* store = store_.get();
    connect(store, &DocumentStore::documentChanged, this, marking(all));
    connect(store, &DocumentStore::rasterChanged, this, marking({Part::canvas, Part::status}));
    connect(store, &DocumentStore::undoStackChanged, this, marking({Part::toolbar}));
    connect(store, &DocumentStore::revisionChanged, this, marking({Part::toolbar}));

    ToolController* tools = tools_.get();
    connect(tools, &ToolController::toolChanged, this, marking({Part::toolbar, Part::status}));
    connect(tools, &ToolController::gestureChanged, this, marking({Part::toolbar}));

    MeasurementController* measurement = measurement_.get();
    for (const auto signal :
         {&MeasurementController::hoverColorChanged, &MeasurementController::hoverPointChanged,
          &MeasurementController::readingChanged, &MeasurementController::showLogicalPointsChanged})
        connect(measurement, signal, this, marking({Part::status}));
    // The contrast pair also enables its clearing.
    connect(measurement, &MeasurementController::comparisonChanged, this,
            marking({Part::toolbar, Part::status}));

    connect(canvas_, &CanvasView::selectionChanged, this, [this](std::optional<ImageRect> rect) {
        if (rect && !(rect->size.width > 0.0 && rect->size.height > 0.0)) rect.reset();
        store_->setSelection(rect);
    });
    // The zoom shows in the status line and enables the zoom items.
    connect(canvas_, &CanvasView::transformChanged, this, marking({Part::toolbar, Part::status}));
    connect(canvas_, &CanvasView::commitCropRequested, this, [this] { store_->cropToSelection(); });
    connect(canvas_, &CanvasView::annotationsChanged, this, marking({Part::toolbar, Part::status}));
    connect(canvas_, &CanvasView::measurementChanged, this, marking({Part::status}));
    connect(canvas_, &CanvasView::statusMessage, this, &EditorWindowController::message);
    connect(canvas_, &CanvasView::escapedWithNothingToClear, this, &EditorWindowController::closeWithEscape);
    connect(canvas_, &CanvasView::annotationMenuRequested, this, &EditorWindowController::showAnnotationMenu);
}

void EditorWindowController::markStale(std::initializer_list<Part> parts) {
    for (const Part part : parts)
        stale_ |= static_cast<unsigned>(part);
    scheduleRefresh();
}

void EditorWindowController::scheduleRefresh() {
    if (std::exchange(refreshScheduled_, true)) return;
    // Qt posts a zero-delay single shot as an event: the next round of event handling runs it, however
    // many changes came before.
    QTimer::singleShot(0, this, [this] {
        refreshScheduled_ = false;
        refreshStale();
    });
}

void EditorWindowController::refresh() {
    markStale({Part::canvas, Part::toolbar, Part::status});
    refreshStale();
}

void EditorWindowController::refreshStale() {
    // In this order: showing a raster of a new size fits it to the view, which changes the zoom that the
    // toolbar and the status line show.
    const auto take = [this](Part part) {
        const bool was = stale_ & static_cast<unsigned>(part);
        stale_ &= ~static_cast<unsigned>(part);
        return was;
    };
    if (take(Part::canvas)) refreshCanvas();
    if (take(Part::toolbar)) validateToolbar();
    if (take(Part::status)) updateStatus();
}

void EditorWindowController::refreshCanvas() {
    const RasterImage raster = store_->raster();
    const std::optional<ImageRect>& selection = store_->document().selection;
    const RasterImage& shown = canvas_->image();
    const bool sameRaster =
        shown.qImage().cacheKey() == raster.qImage().cacheKey() && shown.pixelScale() == raster.pixelScale();
    if (sameRaster && canvas_->selection() == selection &&
        canvas_->annotationView()->annotations() == store_->annotations())
        return;
    canvas_->showImage(raster, selection);
    canvas_->refreshAnnotations();
}

} // namespace kp
