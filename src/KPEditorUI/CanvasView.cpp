/*
 * Turns zoom, pan, resize and display-scale changes into one stored transform, and paints the
 * image, annotations and chrome through it. The zoom methods each compute a transform and hand it
 * to apply, which stores it and runs afterTransformChange, so that the layers, the open text field
 * and listeners follow. Annotations come from the store and are pushed to two layers, one for
 * those at rest and one for the annotation under a gesture. A repaint then draws from what those
 * layers were last given, so a change in the store shows only after refreshAnnotations.
 */
#include "KPEditorUI/CanvasView.h"

#include "KPAnnotations/TextBody.h"
#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/TextEditingOverlay.h"
#include "KPEditorUI/ToolController.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWindow>

#include <algorithm>

namespace kp {

// imageLayer_ is handed annotationLayer_, so annotationLayer_ must stay declared before it in the
// class: members are built in declaration order, whatever the order written here.
CanvasView::CanvasView(RasterImage image, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), chromeOverlay_(*this), imageLayer_(*this, annotationLayer_) {
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // dirty region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Move events arrive even with no button held.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);

    // The widget parent owns the field and deletes it, hence the raw pointer without a delete.
    textEditor_ = new TextEditingOverlay(this);
    textEditor_->hide();
}

CanvasView::~CanvasView() {
    // The field goes with the widget, after these members: an edit still open ends calling nothing.
    textEditor_->onCommit = nullptr;
    textEditor_->onCancel = nullptr;
    // The cursor stack is the application's: give back whatever this canvas still holds.
    while (pushedCursors_ > 0)
        popCursor();
}

// View points per image pixel. Zoom counts device pixels per image pixel, so zoom 1 at a backing
// scale of 2 gives 0.5.
double CanvasView::k() const {
    return transform_.zoom() / transform_.backingScale().value();
}

ImageRect CanvasView::imageBounds() const {
    return image_.bounds();
}

ImagePoint CanvasView::imagePoint(QPointF v) const {
    return transform_.toImage(CanvasPoint(v.x(), v.y()));
}

QPointF CanvasView::viewPoint(ImagePoint p) const {
    const CanvasPoint c = transform_.toCanvas(p);
    return {c.x.value, c.y.value};
}

std::optional<AnnotationID> CanvasView::gestureAnnotationID() const {
    if (!tools_) return std::nullopt;
    return tools_->gesture().annotation();
}

void CanvasView::setKeepsPixels(bool keeps) {
    imageLayer_.setKeepsPixels(keeps);
    redisplay();
}

void CanvasView::setShowsPixelGrid(bool shows) {
    if (showsPixelGrid_ == shows) return;
    showsPixelGrid_ = shows;
    redisplay();
}

void CanvasView::redisplay() {
    QWidget::update();
}

void CanvasView::apply(const CanvasTransform& transform) {
    transform_ = transform.snappedToDevicePixels();
    afterTransformChange();
}

// Expects transform_ to be stored already, because the text field and the annotation layers are
// placed from it.
void CanvasView::afterTransformChange() {
    imageLayer_.rebuildReduction();
    // The open text field stays over its annotation.
    if (textEditor_->isVisible()) layTextEditor();
    refreshAnnotations();
    // Needed although refreshAnnotations repaints too, since that returns early without a store.
    redisplay();
    emit transformChanged(transform_);
}

// The origin turns negative when the view shows more than the image. A 1000 pixel wide image at
// zoom 1, scale 2, in a view 800 points wide: 1600 pixels are visible, so the origin is -300,
// leaving 300 empty on each side.
CanvasTransform CanvasView::centred(double zoom) const {
    const double z =
        std::clamp(zoom, CanvasTransform::zoomRange.lowerBound, CanvasTransform::zoomRange.upperBound);
    const double kz = z / transform_.backingScale().value();
    const double visibleWidth = width() / kz;
    const double visibleHeight = height() / kz;
    const ImageSize size = image_.size();
    return {z,
            {(size.width.value - visibleWidth) * 0.5, (size.height.value - visibleHeight) * 0.5},
            transform_.backingScale()};
}

void CanvasView::zoomToFit() {
    const double z = CanvasTransform::fitZoom(image_.size(), CanvasSize(width(), height()),
                                              transform_.backingScale(), ViewPt(fitPadding));
    apply(centred(z));
}

void CanvasView::zoomAboutCentre(double zoom) {
    apply(keptInView(transform_.zoomed(zoom, CanvasPoint(width() * 0.5, height() * 0.5))));
}

CanvasTransform CanvasView::keptInView(const CanvasTransform& t) const {
    // The point under the centre can lie beside the image, after the window grew around a fitted image
    // (a maximised window keeps the image at its top-left): zooming about it alone would push the image
    // out on one side and leave the other empty. On each axis the image is centred where it fits and
    // otherwise shifted until it meets the view's edges.
    const double kz = t.zoom() / t.backingScale().value();
    const auto place = [](double origin, double imageSide, double visible) {
        // Also keeps the clamp below valid, as its upper bound would be negative here. With an
        // image side of 1000 and 400 visible, an origin of 700 becomes 600 and -50 becomes 0.
        if (imageSide <= visible) return (imageSide - visible) * 0.5;
        return std::clamp(origin, 0.0, imageSide - visible);
    };
    const ImageSize size = image_.size();
    return t.withImageOrigin({place(t.imageOrigin().x.value, size.width.value, width() / kz),
                              place(t.imageOrigin().y.value, size.height.value, height() / kz)});
}

// Unlike zoomAboutCentre, this skips keptInView, so the image may leave part of the view empty.
void CanvasView::zoomAt(double zoom, QPointF anchor) {
    apply(transform_.zoomed(zoom, CanvasPoint(anchor.x(), anchor.y())));
}

void CanvasView::zoomToSelection() {
    // A selection without area would divide by zero below.
    if (!selection_ || !(selection_->size.width > 0.0) || !(selection_->size.height > 0.0)) return;
    const double scale = transform_.backingScale().value();
    const double byWidth = (width() - 2 * selectionZoomMargin) / selection_->size.width.value;
    const double byHeight = (height() - 2 * selectionZoomMargin) / selection_->size.height.value;
    // Multiplying by the scale turns view points per pixel back into zoom: a view 840 wide and a
    // selection 200 wide give 800 / 200 = 4, which is zoom 8 at scale 2. A view narrower than both
    // margins gives a negative value, which the clamp lifts to the lowest zoom.
    const double z = std::clamp(std::min(byWidth, byHeight) * scale, CanvasTransform::zoomRange.lowerBound,
                                CanvasTransform::zoomRange.upperBound);
    const double kz = z / scale;
    const ImagePoint center = selection_->center();
    apply(CanvasTransform(z, {center.x.value - width() * 0.5 / kz, center.y.value - height() * 0.5 / kz},
                          transform_.backingScale()));
}

void CanvasView::syncBackingScale() {
    // The native window does not exist until the widget is first shown or otherwise created.
    if (!window() || !window()->windowHandle()) return;
    const double s = devicePixelRatioF();
    if (!(s > 0.0)) return;
    const CanvasTransform candidate(transform_.zoom(), transform_.imageOrigin(), PixelScale(s));
    // An unchanged scale stops here, so transformChanged is not emitted for nothing.
    if (candidate == transform_) return;
    transform_ = candidate;
    afterTransformChange();
}

void CanvasView::showImage(const RasterImage& image, std::optional<ImageRect> selection) {
    const bool sameSize = image.size() == image_.size();
    image_ = image;
    selection_ = selection;
    if (sameSize) {
        // The transform stays, so afterTransformChange does not run and the reduction of the new
        // pixels has to be rebuilt here. The other branch reaches it through zoomToFit.
        imageLayer_.rebuildReduction();
    } else {
        zoomToFit();
    }
    redisplay();
}

void CanvasView::refreshAnnotations() {
    if (!store_) return;
    handAnnotationsToViews();
    redisplay();
}

// Dereferences store_ unchecked; refreshAnnotations makes sure there is one.
void CanvasView::handAnnotationsToViews() {
    const std::optional<AnnotationID> underGesture = gestureAnnotationID();
    const RasterImage raster = store_->raster();

    annotationLayer_.setTransform(transform_);
    annotationLayer_.setAnnotations(store_->annotations());
    annotationLayer_.setBaseImage(raster);
    annotationLayer_.setPixelScale(raster.pixelScale());
    // The annotation under a gesture is left out here and given to dragScrim_ below, so it is not
    // drawn twice.
    annotationLayer_.setSuppressed(underGesture);

    dragScrim_.setTransform(transform_);
    dragScrim_.setBaseImage(raster);
    dragScrim_.setPixelScale(raster.pixelScale());
    dragScrim_.setConcealing(store_->annotations());
    dragScrim_.setAnnotation(underGesture ? store_->annotations()[*underGesture] : std::nullopt);
}

void CanvasView::paintEvent(QPaintEvent* event) {
    // One pass, bottom to top: the image with the annotations, the annotation under a gesture, chrome.
    // The text field is a widget of its own above them.
    QPainter painter(this);
    const QRegion dirty = event->region();
    // Has to come before the image layer paints, which takes the resulting revision.
    const int revision = annotationLayer_.prepare();
    painter.save();
    imageLayer_.paint(painter, dirty, revision);
    painter.restore();
    dragScrim_.paint(painter, dirty);
    painter.save();
    chromeOverlay_.paint(painter);
    painter.restore();
}

void CanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redisplay();
}

void CanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* handle = window()->windowHandle()) {
        // The widget can be shown many times; the unique connection keeps one slot call per screen
        // change.
        connect(handle, &QWindow::screenChanged, this, &CanvasView::syncBackingScale, Qt::UniqueConnection);
    }
    // Later shows keep the zoom and pan the user left.
    if (shownOnce_) return;
    shownOnce_ = true;
    // Comes before the first placement, because both fitting and centring divide by the backing
    // scale.
    syncBackingScale();
    if (opensAtActualSize_)
        apply(centred(1.0));
    else
        zoomToFit();
    setFocus(Qt::OtherFocusReason);
}

void CanvasView::beginEditingText(const Annotation& annotation) {
    // layTextEditor relies on this check when it uses the text body without testing it.
    if (!annotation.body.as<TextBody>() || !store_) return;
    // Becomes null when the canvas is destroyed, so a callback that runs late returns at once.
    QPointer<CanvasView> canvas(this);
    textEditor_->prepare(*store_, annotation, [canvas] {
        if (!canvas) return;
        // Cleared before the signal, so listeners already find no edit open.
        canvas->editedText_.reset();
        emit canvas->annotationsChanged();
        canvas->refreshAnnotations();
        canvas->setFocus(Qt::OtherFocusReason);
        canvas->redisplay();
    });
    // Must be set before layTextEditor, which does nothing while it is empty.
    editedText_ = annotation;
    layTextEditor();
    textEditor_->open();
}

void CanvasView::layTextEditor() {
    if (!editedText_) return;
    const TextBody* body = editedText_->body.as<TextBody>();
    textEditor_->lay(viewPoint(body->origin), editedText_->style.fontSize, k());
}

} // namespace kp
