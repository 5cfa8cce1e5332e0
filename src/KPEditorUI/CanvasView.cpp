#include "KPEditorUI/CanvasView.h"

#include "KPAnnotations/TextBody.h"
#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/AnnotationOverlayView.h"
#include "KPEditorUI/ChromeOverlayView.h"
#include "KPEditorUI/DragScrimView.h"
#include "KPEditorUI/TextEditingOverlay.h"
#include "KPEditorUI/ToolController.h"
#include "KPImaging/BandedPainting.h"

#include <QGuiApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kp {

CanvasView::CanvasView(RasterImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);

    // Bottom to top: annotations, the annotation under a gesture, chrome; the text field last. The three
    // drawing views let every click through to the canvas.
    annotationLayer_ = new AnnotationOverlayView(this);
    annotationLayer_->setDrawnBeneath(true);
    dragScrim_ = new DragScrimView(this);
    chromeOverlay_ = new ChromeOverlayView(this);
    for (QWidget* view : {static_cast<QWidget*>(annotationLayer_), static_cast<QWidget*>(dragScrim_),
                          static_cast<QWidget*>(chromeOverlay_)}) {
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        view->setGeometry(rect());
    }
    textEditor_ = new TextEditingOverlay(this);
    textEditor_->hide();
}

CanvasView::~CanvasView() {
    // The cursor stack is the application's: give back whatever this canvas still holds.
    while (pushedCursors_ > 0)
        popCursor();
}

void CanvasView::setStore(DocumentStore* store) {
    store_ = store;
}
void CanvasView::setTools(ToolController* tools) {
    tools_ = tools;
}
void CanvasView::setMeasurement(MeasurementController* measurement) {
    measurement_ = measurement;
}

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
    keepsPixels_ = keeps;
    composed_ = QImage();
    composedKey_.reset();
    redisplay();
}

void CanvasView::redisplay() {
    QWidget::update();
    chromeOverlay_->update();
}

void CanvasView::apply(const CanvasTransform& transform) {
    transform_ = transform.snappedToDevicePixels();
    afterTransformChange();
}

void CanvasView::afterTransformChange() {
    rebuildScaledRaster();
    // The open text field stays over its annotation.
    if (textEditor_->isVisible()) layTextEditor();
    refreshAnnotations();
    redisplay();
    emit transformChanged(transform_);
}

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
        if (imageSide <= visible) return (imageSide - visible) * 0.5;
        return std::clamp(origin, 0.0, imageSide - visible);
    };
    const ImageSize size = image_.size();
    return t.withImageOrigin({place(t.imageOrigin().x.value, size.width.value, width() / kz),
                              place(t.imageOrigin().y.value, size.height.value, height() / kz)});
}

void CanvasView::zoomAt(double zoom, QPointF anchor) {
    apply(transform_.zoomed(zoom, CanvasPoint(anchor.x(), anchor.y())));
}

void CanvasView::zoomToSelection() {
    if (!selection_ || !(selection_->size.width > 0.0) || !(selection_->size.height > 0.0)) return;
    const double scale = transform_.backingScale().value();
    const double byWidth = (width() - 2 * selectionZoomMargin) / selection_->size.width.value;
    const double byHeight = (height() - 2 * selectionZoomMargin) / selection_->size.height.value;
    const double z = std::clamp(std::min(byWidth, byHeight) * scale, CanvasTransform::zoomRange.lowerBound,
                                CanvasTransform::zoomRange.upperBound);
    const double kz = z / scale;
    const ImagePoint center = selection_->center();
    apply(CanvasTransform(z, {center.x.value - width() * 0.5 / kz, center.y.value - height() * 0.5 / kz},
                          transform_.backingScale()));
}

void CanvasView::syncBackingScale() {
    if (!window() || !window()->windowHandle()) return;
    const double s = devicePixelRatioF();
    if (!(s > 0.0)) return;
    const CanvasTransform candidate(transform_.zoom(), transform_.imageOrigin(), PixelScale(s));
    if (candidate == transform_) return;
    transform_ = candidate;
    afterTransformChange();
}

void CanvasView::update(const RasterImage& image, std::optional<ImageRect> selection) {
    const bool sameSize = image.size() == image_.size();
    image_ = image;
    selection_ = selection;
    if (sameSize) {
        rebuildScaledRaster();
    } else {
        zoomToFit();
    }
    redisplay();
}

void CanvasView::refreshAnnotations() {
    if (!store_) return;
    handAnnotationsToViews();
    annotationLayer_->update();
    dragScrim_->update();
}

void CanvasView::handAnnotationsToViews() {
    const std::optional<AnnotationID> underGesture = gestureAnnotationID();
    const RasterImage raster = store_->raster();

    annotationLayer_->setTransform(transform_);
    annotationLayer_->setAnnotations(store_->annotations());
    annotationLayer_->setBaseImage(raster);
    annotationLayer_->setPixelScale(raster.pixelScale());
    annotationLayer_->setSuppressed(underGesture);

    dragScrim_->setTransform(transform_);
    dragScrim_->setBaseImage(raster);
    dragScrim_->setPixelScale(raster.pixelScale());
    dragScrim_->setConcealing(store_->annotations());
    dragScrim_->setAnnotation(underGesture ? store_->annotations()[*underGesture] : std::nullopt);
}

void CanvasView::rebuildScaledRaster() {
    const QImage& source = image_.qImage();
    const double zoom = transform_.zoom();
    if (zoom >= 1.0 || source.isNull()) {
        takeScaledRaster();
        scaledRaster_ = QImage();
        scaledRasterZoom_ = 0.0;
        return;
    }
    if (scaledRasterZoom_ == zoom && scaledRasterKey_ == source.cacheKey() &&
        (!scaledRaster_.isNull() || pendingScaledRaster_.valid()))
        return;
    takeScaledRaster();
    const int w = std::max(1, static_cast<int>(std::lround(source.width() * zoom)));
    const int h = std::max(1, static_cast<int>(std::lround(source.height() * zoom)));
    // The image is shared with the thread, which only reads it.
    pendingScaledRaster_ = std::async(std::launch::async, [source, w, h] {
        return source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
    scaledRaster_ = QImage();
    scaledRasterZoom_ = zoom;
    scaledRasterKey_ = source.cacheKey();
}

void CanvasView::takeScaledRaster() {
    if (pendingScaledRaster_.valid()) scaledRaster_ = pendingScaledRaster_.get();
}

void CanvasView::paintEvent(QPaintEvent* event) {
    takeScaledRaster();
    QPainter painter(this);
    const QRegion dirty = event->region();
    const int layer = annotationLayer_->prepare();

    // The image and the annotations change far less often than the chrome and the gesture above them
    // repaint: their pixels are kept, for a backing store whose pixels the kept ones can stand in for
    // exactly (the same format, whole device pixels), and copied again while nothing they show changes.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const double dpr = painter.device()->devicePixelRatioF();
    const int scale = static_cast<int>(std::lround(dpr));
    const QTransform device = painter.deviceTransform();
    const bool keepable = keepsPixels_ && target && target->devType() == QInternal::Image && scale >= 1 &&
                          scale == dpr && device.type() <= QTransform::TxScale && device.m11() == dpr &&
                          device.m22() == dpr && device.dx() == std::round(device.dx()) &&
                          device.dy() == std::round(device.dy());
    const auto drawDirectly = [&] {
        // Clipped as the kept pixels are drawn (see compose()).
        painter.setClipRect(rect());
        drawBeneathGestures(painter, dirty);
    };
    if (!keepable) {
        drawDirectly();
        return;
    }
    const ComposedKey key{transform_,
                          annotationLayer_->transform(),
                          size(),
                          scale,
                          static_cast<const QImage*>(target)->format(),
                          image_.qImage().cacheKey(),
                          layer};
    if (composedKey_ != key) {
        const QSize pixels = size() * scale;
        if (composed_.size() != pixels || composed_.format() != key.format)
            composed_ = QImage(pixels, key.format);
        if (composed_.isNull()) {
            composedKey_.reset();
            drawDirectly();
            return;
        }
        const std::optional<QPoint> shift = composedKey_ ? keptPixelsShift(*composedKey_, key) : std::nullopt;
        if (!shift || !composeShifted(scale, *shift)) compose(scale, rect());
        composedKey_ = key;
    }
    painter.setTransform(QTransform::fromScale(1.0 / scale, 1.0 / scale), true);
    const auto copy = [&](QPainter& into) {
        for (const QRect& r : dirty) {
            const QRect pixels(r.topLeft() * scale, r.size() * scale);
            into.drawImage(pixels.topLeft(), composed_, pixels);
        }
    };
    // A copy of most of the view is bound by what one core can move: it goes in bands.
    const QRect bounds = dirty.boundingRect();
    const bool large =
        qsizetype{bounds.width()} * bounds.height() * scale * scale * (composed_.depth() / 8) >=
        bytesCopiedInBands;
    if (!large || !BandedPainting::paintInBands(painter, BandedPainting::threads(), copy)) copy(painter);
}

std::optional<QPoint> CanvasView::keptPixelsShift(const ComposedKey& kept, const ComposedKey& wanted) {
    if (kept.size != wanted.size || kept.scale != wanted.scale || kept.format != wanted.format ||
        kept.raster != wanted.raster || kept.annotations != wanted.annotations)
        return std::nullopt;
    // The annotations drawn where the image is, before and after.
    if (kept.annotationTransform != kept.transform || wanted.annotationTransform != wanted.transform)
        return std::nullopt;
    const CanvasTransform& from = kept.transform;
    const CanvasTransform& to = wanted.transform;
    if (from.zoom() != to.zoom() || from.backingScale() != to.backingScale()) return std::nullopt;
    // Where the image's origin lies in device pixels, computed as the painters compute it. Kept pixels
    // stand in for drawn ones only when both origins lie exactly on device pixels: then every point is
    // drawn at the same place relative to its device pixel before and after, and rasterised alike.
    const QTransform a = from.toQTransform() * QTransform::fromScale(kept.scale, kept.scale);
    const QTransform b = to.toQTransform() * QTransform::fromScale(kept.scale, kept.scale);
    const auto whole = [](double v) { return std::isfinite(v) && std::nearbyint(v) == v; };
    if (!whole(a.dx()) || !whole(a.dy()) || !whole(b.dx()) || !whole(b.dy())) return std::nullopt;
    const double dx = b.dx() - a.dx();
    const double dy = b.dy() - a.dy();
    const QSize pixels = wanted.size * wanted.scale;
    if (std::abs(dx) >= pixels.width() || std::abs(dy) >= pixels.height() || (dx == 0 && dy == 0))
        return std::nullopt;
    return QPoint(static_cast<int>(dx), static_cast<int>(dy));
}

bool CanvasView::composeShifted(int scale, QPoint shift) {
    // What stays in view is copied into a second image, which then takes the place of the first, while
    // what came into view is drawn into it: a copy of most of the view is bound by what one core can
    // move, and rows moved in place would have to go one after another.
    if (composedSpare_.size() != composed_.size() || composedSpare_.format() != composed_.format())
        composedSpare_ = QImage(composed_.size(), composed_.format());
    if (composedSpare_.isNull()) return false;

    // Drawn in whole view points, a little more than came into view; the rest is copied.
    const auto points = [scale](int pixels) { return (std::abs(pixels) + scale - 1) / scale; };
    const int drawnRows = points(shift.y());
    const int drawnColumns = points(shift.x());
    if (drawnRows >= height() || drawnColumns >= width()) return false;
    QRegion drawn;
    if (shift.y() > 0) drawn += QRect(0, 0, width(), drawnRows);
    if (shift.y() < 0) drawn += QRect(0, height() - drawnRows, width(), drawnRows);
    if (shift.x() > 0) drawn += QRect(0, 0, drawnColumns, height());
    if (shift.x() < 0) drawn += QRect(width() - drawnColumns, 0, drawnColumns, height());
    const QRect kept = QRect(shift.x() > 0 ? drawnColumns : 0, shift.y() > 0 ? drawnRows : 0,
                             width() - drawnColumns, height() - drawnRows);
    const QRect keptPixels(kept.topLeft() * scale, kept.size() * scale);

    std::swap(composed_, composedSpare_);
    const std::vector<QRect> copied =
        BandedPainting::bands(keptPixels, BandedPainting::threads(), minimumBandHeight * scale);
    const int bytesPerPixel = composed_.depth() / 8;
    const qsizetype length = qsizetype{keptPixels.width()} * bytesPerPixel;
    const qsizetype stride = composed_.bytesPerLine();
    const uchar* const from = composedSpare_.constBits();
    uchar* const to = composed_.bits();
    const auto copy = [&](const QRect& band) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            std::memcpy(to + stride * y + qsizetype{keptPixels.left()} * bytesPerPixel,
                        from + stride * (y - shift.y()) +
                            qsizetype{keptPixels.left() - shift.x()} * bytesPerPixel,
                        static_cast<std::size_t>(length));
    };
    compose(scale, drawn, copied, copy);
    return true;
}

void CanvasView::compose(int scale, const QRegion& area, const std::vector<QRect>& alongside,
                         const std::function<void(const QRect&)>& besides) {
    // The whole view is drawn into the kept pixels, a band of rows on each of several threads, each
    // painter clipped to its band. Qt rasterises alike whatever the bounds of the device and the clip,
    // with two exceptions: a stroke no wider than one device pixel takes a path of its own, whose
    // antialiasing and dash phase depend on the bounds of the device; and at low zooms some shapes come
    // out a little otherwise with a clip than without one (a repaint that draws directly is clipped too,
    // to look the same). While the annotations draw such strokes, every band paints on the whole kept
    // image; otherwise each band paints on an image of its rows alone, which spares it the parts of
    // strokes and fills magnified beyond them. No annotation strokes narrower than half its style's
    // width, and the editing guides are one image pixel wide.
    const double narrowestPen = std::min(1.0, 0.5 * annotationLayer_->narrowestStroke());
    const bool hairlines = !(k() * scale * narrowestPen > 1.0);
    const int threads = BandedPainting::threads();
    // Bands of their own rows cost little each and even out the work better when there are more of them.
    std::vector<QRect> bands;
    for (const QRect& part : area) {
        const std::vector<QRect> split =
            BandedPainting::bands(part, hairlines ? threads : 3 * threads, minimumBandHeight);
        bands.insert(bands.end(), split.begin(), split.end());
    }

    const QPen pen(palette().brush(foregroundRole()), 1);
    const QFont viewFont = font();
    uchar* const pixels = composed_.bits();
    const qsizetype stride = composed_.bytesPerLine();
    const QImage::Format format = composed_.format();
    BandedPainting::forEachJob(bands.size() + alongside.size(), [&](std::size_t job) {
        if (job >= bands.size()) {
            besides(alongside[job - bands.size()]);
            return;
        }
        const QRect& band = bands[job];
        const int top = hairlines ? 0 : band.top();
        QImage rows(pixels + stride * top * scale, width() * scale,
                    (hairlines ? height() : band.height()) * scale, stride, format);
        rows.setDevicePixelRatio(scale);
        QPainter into(&rows);
        // Set up as a painter on this widget starts.
        into.setPen(pen);
        into.setFont(viewFont);
        into.translate(0, -top);
        into.setClipRect(band);
        drawBeneathGestures(into, QRegion(band));
    });
}

void CanvasView::drawBeneathGestures(QPainter& painter, const QRegion& dirty) const {
    painter.save();
    drawRaster(painter, dirty.boundingRect());
    painter.restore();
    annotationLayer_->paintPrepared(painter, dirty);
}

void CanvasView::drawRaster(QPainter& painter, const QRectF& dirty) const {
    painter.fillRect(dirty, QColor::fromRgbF(0.12, 0.12, 0.12));

    const QImage& source = image_.qImage();
    if (source.isNull()) return;
    const double kk = k();
    const ImagePoint origin = transform_.imageOrigin();
    const QRectF imageInView(-origin.x.value * kk, -origin.y.value * kk, source.width() * kk,
                             source.height() * kk);
    const QRectF visible = imageInView.intersected(dirty);
    if (visible.isEmpty()) return;

    if (!scaledRaster_.isNull()) {
        // The reduced copy has one pixel per device pixel: copy the visible part without filtering.
        const double zoom = scaledRasterZoom_;
        const double sx = scaledRaster_.width() / (source.width() * zoom);
        const double sy = scaledRaster_.height() / (source.height() * zoom);
        const double dpr = transform_.backingScale().value();
        const QRectF sourceRect((visible.x() - imageInView.x()) * dpr * sx,
                                (visible.y() - imageInView.y()) * dpr * sy, visible.width() * dpr * sx,
                                visible.height() * dpr * sy);
        painter.drawImage(visible, scaledRaster_, sourceRect);
        return;
    }

    // At zoom 1 and above each image pixel covers whole device pixels: draw only the pixels in view,
    // without interpolation, so pixel edges stay hard.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double x0 = std::floor((visible.left() - imageInView.x()) / kk);
    const double y0 = std::floor((visible.top() - imageInView.y()) / kk);
    const double x1 = std::min<double>(source.width(), std::ceil((visible.right() - imageInView.x()) / kk));
    const double y1 = std::min<double>(source.height(), std::ceil((visible.bottom() - imageInView.y()) / kk));
    const QRectF sourceRect(x0, y0, x1 - x0, y1 - y0);
    const QRectF target(imageInView.x() + x0 * kk, imageInView.y() + y0 * kk, sourceRect.width() * kk,
                        sourceRect.height() * kk);
    // In device pixels, so that Qt takes its direct paths: a plain copy at one device pixel per image
    // pixel, and above that its nearest-neighbour scaling, which reads only its own pixel format. The
    // pixels in view are converted for it; they are the same pixels, so the view looks the same.
    const double dpr = painter.device()->devicePixelRatioF();
    const QRect pixels = sourceRect.toRect();
    const QRectF device(target.x() * dpr, target.y() * dpr, target.width() * dpr, target.height() * dpr);
    painter.setTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr), true);
    if (device.width() == pixels.width() && device.height() == pixels.height()) {
        painter.drawImage(device.topLeft(), source, pixels);
        return;
    }
    const QImage inView(source.constScanLine(pixels.y()) + qsizetype{4} * pixels.x(), pixels.width(),
                        pixels.height(), source.bytesPerLine(), source.format());
    painter.drawImage(device, inView.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void CanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* view : {static_cast<QWidget*>(annotationLayer_), static_cast<QWidget*>(dragScrim_),
                          static_cast<QWidget*>(chromeOverlay_)})
        view->setGeometry(rect());
    redisplay();
}

void CanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* handle = window()->windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, &CanvasView::syncBackingScale, Qt::UniqueConnection);
    }
    if (shownOnce_) return;
    shownOnce_ = true;
    syncBackingScale();
    if (opensAtActualSize_)
        apply(centred(1.0));
    else
        zoomToFit();
    setFocus(Qt::OtherFocusReason);
}

void CanvasView::beginEditingText(const Annotation& annotation) {
    const TextBody* body = annotation.body.as<TextBody>();
    if (!body || !store_) return;

    // Only a text that was just placed starts empty (a committed empty text is removed), so an empty text
    // here is a new one: abandoning it removes it, abandoning an edit of an existing text keeps it as it was.
    const bool isNew = body->text.isEmpty();
    const Annotation before = annotation;
    QPointer<CanvasView> canvas(this);
    DocumentStore* store = store_;
    const auto finishEdit = [canvas] {
        if (!canvas) return;
        canvas->editedText_.reset();
        emit canvas->annotationsChanged();
        canvas->refreshAnnotations();
        canvas->setFocus(Qt::OtherFocusReason);
        canvas->redisplay();
    };
    // A new text is placed and typed in one step: what is typed joins the entry that placed it, and a
    // new text left empty leaves no entry behind, so that one undo takes a typed text away whole.
    textEditor_->onCommit = [canvas, store, before, isNew, finishEdit](const QString& text) {
        if (!canvas) return;
        if (!text.isEmpty()) {
            const TextBody* old = before.body.as<TextBody>();
            Annotation edited = before;
            edited.body = AnyAnnotationBody(TextBody(text, old->origin, old->target, old->hasBackground));
            if (isNew) {
                store->completeAdded(edited, QStringLiteral("Edit Text"));
            } else {
                store->update(edited, QStringLiteral("Edit Text"));
            }
        } else if (isNew) {
            store->withdrawAdded(before.id);
        } else {
            store->select(before.id);
            store->deleteSelectedAnnotation();
        }
        finishEdit();
    };
    textEditor_->onCancel = [canvas, store, before, isNew, finishEdit] {
        if (!canvas) return;
        if (isNew) store->withdrawAdded(before.id);
        finishEdit();
    };

    editedText_ = annotation;
    const QColor fill = annotation.style.color.toQColor();
    // On the annotation's own colour the text must stay legible whether or not the box has a plate.
    const double luma = 0.2126 * fill.redF() + 0.7152 * fill.greenF() + 0.0722 * fill.blueF();
    const QColor ink = body->hasBackground || luma < 0.6 ? QColor(Qt::white) : QColor(Qt::black);
    QPalette palette = textEditor_->palette();
    palette.setColor(QPalette::Base, fill);
    palette.setColor(QPalette::Window, fill);
    palette.setColor(QPalette::Text, ink);
    textEditor_->setPalette(palette);
    textEditor_->setText(body->text);
    layTextEditor();
    textEditor_->open();
}

void CanvasView::layTextEditor() {
    if (!editedText_) return;
    const TextBody* body = editedText_->body.as<TextBody>();
    textEditor_->lay(viewPoint(body->origin), editedText_->style.fontSize, k());
}

} // namespace kp
