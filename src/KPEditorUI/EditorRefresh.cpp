/*
 * Keeps the canvas, toolbar and status line in step with the store, the controllers and the canvas
 * itself. Signals do not redraw anything directly: each sets the bits of the views it affects in
 * stale_ and requests the pending refresh, whose callback, refreshStale, updates just the marked
 * views. The status text is rebuilt from current state each time, so no part of it has to be
 * tracked separately.
 */
#include "KPEditorUI/EditorRefresh.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/AnnotationOverlayView.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorStatusLine.h"
#include "KPEditorUI/EditorToolbar.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/ToolController.h"

#include <cmath>
#include <vector>

namespace kp {
namespace {

// Status texts round halves away from zero.
QString wholeNumber(double value) {
    // Cuts the fraction off: 1365 px at scale 2 is 682.5 points and shows as 682.
    return QString::number(static_cast<long long>(std::trunc(value)));
}

QString kindText(AnnotationKind kind) {
    const std::string_view text = label(kind);
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

EditorRefresh::EditorRefresh(EditorParts& parts) : parts_(parts), pending_([this] { refreshStale(); }) {
    // Makes the slot for a signal. The views are copied into a vector because the array behind an
    // initializer_list is gone by the time the signal fires. The slot takes no arguments, so it
    // fits signals whatever their parameters.
    const auto marking = [this](std::initializer_list<View> views) {
        return [this, views = std::vector<View>(views)] {
            for (const View view : views)
                stale_ |= static_cast<unsigned>(view);
            pending_.request();
        };
    };
    const auto all = {View::canvas, View::toolbar, View::status};
    DocumentStore* store = &parts_.store();
    connect(store, &DocumentStore::documentChanged, this, marking(all));
    connect(store, &DocumentStore::rasterChanged, this, marking({View::canvas, View::status}));
    connect(store, &DocumentStore::undoStackChanged, this, marking({View::toolbar}));
    connect(store, &DocumentStore::revisionChanged, this, marking({View::toolbar}));

    ToolController* tools = &parts_.tools();
    connect(tools, &ToolController::toolChanged, this, marking({View::toolbar, View::status}));
    connect(tools, &ToolController::gestureChanged, this, marking({View::toolbar}));

    MeasurementController* measurement = &parts_.measurement();
    // One loop can connect these because they share a signature; a signal with other parameters
    // would not fit the list and needs its own connect.
    for (const auto signal :
         {&MeasurementController::hoverColorChanged, &MeasurementController::hoverPointChanged,
          &MeasurementController::readingChanged, &MeasurementController::showLogicalPointsChanged})
        connect(measurement, signal, this, marking({View::status}));
    // The contrast pair also enables its clearing.
    connect(measurement, &MeasurementController::comparisonChanged, this,
            marking({View::toolbar, View::status}));

    CanvasView* canvas = &parts_.canvas();
    // The zoom shows in the status line and enables the zoom items.
    connect(canvas, &CanvasView::transformChanged, this, marking({View::toolbar, View::status}));
    connect(canvas, &CanvasView::annotationsChanged, this, marking({View::toolbar, View::status}));
    connect(canvas, &CanvasView::measurementChanged, this, marking({View::status}));
}

// Bits add up until refreshStale takes them, so marking a view several times before then still
// refreshes it once.
void EditorRefresh::markStale(std::initializer_list<View> views) {
    for (const View view : views)
        stale_ |= static_cast<unsigned>(view);
    pending_.request();
}

void EditorRefresh::refreshAll() {
    markStale({View::canvas, View::toolbar, View::status});
    // Flushes the request just made instead of leaving it pending.
    pending_.flush();
}

void EditorRefresh::refreshStale() {
    // In this order: showing a raster of a new size fits it to the view, which changes the zoom that the
    // toolbar and the status line show.
    const auto take = [this](View view) {
        const bool was = stale_ & static_cast<unsigned>(view);
        // Cleared before the view is refreshed, not after, so a mark made during the work is kept.
        // When refreshCanvas changes the zoom, transformChanged marks the toolbar and status, and
        // the lines below pick that up in the same pass.
        stale_ &= ~static_cast<unsigned>(view);
        return was;
    };
    if (take(View::canvas)) refreshCanvas();
    if (take(View::toolbar)) parts_.toolbar().validate();
    if (take(View::status)) updateStatus();
}

void EditorRefresh::refreshCanvas() {
    CanvasView& canvas = parts_.canvas();
    const DocumentStore& store = parts_.store();
    const RasterImage raster = store.raster();
    const std::optional<ImageRect>& selection = store.document().selection;
    const RasterImage& shown = canvas.image();
    // Copies of a QImage share a cache key until one is modified, so this compares identity
    // without reading pixels; an equal image built separately counts as different. The scale is
    // compared too, as the key says nothing about it.
    const bool sameRaster =
        shown.qImage().cacheKey() == raster.qImage().cacheKey() && shown.pixelScale() == raster.pixelScale();
    // The canvas is marked on every document change, so the work is skipped when raster, selection
    // and annotations all match what it already shows.
    if (sameRaster && canvas.selection() == selection &&
        canvas.annotationView()->annotations() == store.annotations())
        return;
    canvas.showImage(raster, selection);
    canvas.refreshAnnotations();
}

void EditorRefresh::updateStatus() {
    parts_.statusLine().setParts(statusParts());
}

QString EditorRefresh::statusText() const {
    // Joins the same parts the status line is given, so the two cannot disagree.
    return statusParts().join(EditorStatusLine::separator);
}

// The order of appending is the order shown. Parts with nothing to say are left out, not added
// empty: no tool kind, no objects, no reading.
QStringList EditorRefresh::statusParts() const {
    const DocumentStore& store = parts_.store();
    const MeasurementController& measurement = parts_.measurement();
    QStringList parts;
    const RasterImage raster = store.raster();
    const ImageSize size = raster.size();
    parts << wholeNumber(size.width.value) + QStringLiteral(" × ") + wholeNumber(size.height.value) +
                 QStringLiteral(" px");
    const double scale = raster.pixelScale().value();
    // Points are added only where they differ from pixels: 2880 × 1800 px at scale 2 also shows
    // 1440 × 900 pt.
    if (scale > 1.0)
        parts << wholeNumber(size.width.value / scale) + QStringLiteral(" × ") +
                     wholeNumber(size.height.value / scale) + QStringLiteral(" pt");
    const double percent = parts_.canvas().canvasTransform().zoom() * 100.0;
    // Rounds to the nearest whole percent with halves away from zero: a zoom of 0.125 is 12.5 and
    // shows as 13%.
    parts << QString::number(
                 static_cast<long long>(std::copysign(std::floor(std::abs(percent) + 0.5), percent))) +
                 QStringLiteral("%");
    if (const auto kind = parts_.tools().tool().kind()) parts << kindText(*kind) + QStringLiteral(" tool");
    const std::size_t count = store.annotations().count();
    if (count == 1)
        parts << QStringLiteral("1 object");
    else if (count > 1)
        parts << QString::number(count) + QStringLiteral(" objects");
    const bool unavailable = store.document().measurementUnavailable;
    if (unavailable) parts << QStringLiteral("mixed-scale capture — measurements unavailable");
    // A finished reading takes the place of the hover text and shows even when measurements are
    // unavailable; the hover text needs both no reading and measurements available.
    if (const auto reading = measurement.readingSummary())
        parts << *reading;
    else if (const auto hover = measurement.hoverSummary(); hover && !unavailable)
        parts << *hover;
    // Independent of the choice above, so contrast can stand beside a reading or a hover text.
    if (const auto contrast = measurement.contrastSummary()) parts << *contrast;
    return parts;
}

} // namespace kp
