#include "KPEditorUI/ImageLayer.h"

#include "KPEditorUI/AnnotationOverlayView.h"
#include "KPEditorUI/CanvasView.h"
#include "KPImaging/BandedPainting.h"

#include <QObject>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace kp {

ImageLayer::ImageLayer(const CanvasView& canvas, const AnnotationOverlayView& annotations)
    : canvas_(canvas), annotations_(annotations), receiver_(std::make_unique<QObject>()) {}

ImageLayer::~ImageLayer() {
    // The compression reports to the receiver: it finishes first, and what it queued goes with the
    // receiver.
    if (pendingCompression_.valid()) pendingCompression_.wait();
    receiver_.reset();
}

double ImageLayer::k() const {
    const CanvasTransform& transform = canvas_.canvasTransform();
    return transform.zoom() / transform.backingScale().value();
}

void ImageLayer::setKeepsPixels(bool keeps) {
    keepsPixels_ = keeps;
    dropKept();
}

void ImageLayer::dropKept() {
    composed_ = QImage();
    composedSpare_ = QImage();
    composedKey_.reset();
}

void ImageLayer::rebuildReduction() {
    const QImage& source = canvas_.image().qImage();
    const double zoom = canvas_.canvasTransform().zoom();
    if (zoom >= 1.0 || source.isNull()) {
        takeReduction();
        reduced_ = QImage();
        compressed_.reset();
        ++reduction_;
        reducedZoom_ = 0.0;
        return;
    }
    if (reducedZoom_ == zoom && reducedKey_ == source.cacheKey() &&
        (hasReduction() || pendingReduction_.valid()))
        return;
    takeReduction();
    compressed_.reset();
    ++reduction_;
    compressionStarted_ = false;
    const int w = std::max(1, static_cast<int>(std::lround(source.width() * zoom)));
    const int h = std::max(1, static_cast<int>(std::lround(source.height() * zoom)));
    // The image is shared with the thread, which only reads it.
    pendingReduction_ = std::async(std::launch::async, [source, w, h] {
        return source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
    reduced_ = QImage();
    reducedZoom_ = zoom;
    reducedKey_ = source.cacheKey();
}

void ImageLayer::takeReduction() {
    if (pendingReduction_.valid()) reduced_ = pendingReduction_.get();
}

void ImageLayer::compressReduction() {
    if (compressionStarted_ || reduced_.isNull()) return;
    compressionStarted_ = true;
    // The thread shares the image, which stays unchanged: its format is the one shown by now.
    pendingCompression_ = std::async(std::launch::async, [plain = reduced_, receiver = receiver_.get(),
                                                          reduction = reduction_, this]() mutable {
        std::shared_ptr<const ReducedCopy> copy = ReducedCopy::compress(plain);
        plain = QImage();
        // Queued on the layer's thread, and dropped there if the layer has gone meanwhile.
        QMetaObject::invokeMethod(
            receiver, [this, reduction] { compressed(reduction); }, Qt::QueuedConnection);
        return copy;
    });
}

void ImageLayer::compressed(quint64 reduction) {
    if (reduction != reduction_ || !pendingCompression_.valid()) return;
    std::shared_ptr<const ReducedCopy> copy = pendingCompression_.get();
    if (!copy || reduced_.isNull() || copy->size() != reduced_.size()) return;
    // It shows the same pixels: nothing needs painting again.
    compressed_ = std::move(copy);
    reduced_ = QImage();
}

void ImageLayer::paint(QPainter& painter, const QRegion& dirty, int annotationRevision) {
    takeReduction();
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
        painter.setClipRect(canvas_.rect());
        drawBeneathGestures(painter, dirty);
    };
    if (!keepable) {
        drawDirectly();
        return;
    }
    // Below zoom 1 with no annotation drawn, the reduced copy already is what the view shows, one pixel
    // per device pixel: keeping the view as well would only hold the same pixels twice.
    if (hasReduction() && annotations_.drawsNothing()) {
        dropKept();
        if (!reduced_.isNull()) takeTargetFormat(static_cast<const QImage*>(target)->format());
        drawRasterOnly(painter, dirty, scale);
        compressReduction();
        return;
    }
    compressReduction();
    const ComposedKey key{canvas_.canvasTransform(),
                          annotations_.transform(),
                          canvas_.size(),
                          scale,
                          static_cast<const QImage*>(target)->format(),
                          canvas_.image().qImage().cacheKey(),
                          annotationRevision};
    if (composedKey_ != key) {
        const QSize pixels = canvas_.size() * scale;
        if (composed_.size() != pixels || composed_.format() != key.format)
            composed_ = QImage(pixels, key.format);
        if (composed_.isNull()) {
            composedKey_.reset();
            drawDirectly();
            return;
        }
        const std::optional<QPoint> shift = composedKey_ ? keptPixelsShift(*composedKey_, key) : std::nullopt;
        if (!shift || !composeShifted(scale, *shift)) compose(scale, canvas_.rect());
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

std::optional<QPoint> ImageLayer::keptPixelsShift(const ComposedKey& kept, const ComposedKey& wanted) {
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

bool ImageLayer::composeShifted(int scale, QPoint shift) {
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
    if (drawnRows >= canvas_.height() || drawnColumns >= canvas_.width()) return false;
    QRegion drawn;
    if (shift.y() > 0) drawn += QRect(0, 0, canvas_.width(), drawnRows);
    if (shift.y() < 0) drawn += QRect(0, canvas_.height() - drawnRows, canvas_.width(), drawnRows);
    if (shift.x() > 0) drawn += QRect(0, 0, drawnColumns, canvas_.height());
    if (shift.x() < 0) drawn += QRect(canvas_.width() - drawnColumns, 0, drawnColumns, canvas_.height());
    const QRect kept = QRect(shift.x() > 0 ? drawnColumns : 0, shift.y() > 0 ? drawnRows : 0,
                             canvas_.width() - drawnColumns, canvas_.height() - drawnRows);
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

void ImageLayer::compose(int scale, const QRegion& area, const std::vector<QRect>& alongside,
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
    const double narrowestPen = std::min(1.0, 0.5 * annotations_.narrowestStroke());
    const bool hairlines = !(k() * scale * narrowestPen > 1.0);
    const int threads = BandedPainting::threads();
    // Bands of their own rows cost little each and even out the work better when there are more of them.
    std::vector<QRect> bands;
    for (const QRect& part : area) {
        const std::vector<QRect> split =
            BandedPainting::bands(part, hairlines ? threads : 3 * threads, minimumBandHeight);
        bands.insert(bands.end(), split.begin(), split.end());
    }

    const QPen pen(canvas_.palette().brush(canvas_.foregroundRole()), 1);
    const QFont viewFont = canvas_.font();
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
        QImage rows(pixels + stride * top * scale, canvas_.width() * scale,
                    (hairlines ? canvas_.height() : band.height()) * scale, stride, format);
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

void ImageLayer::drawBeneathGestures(QPainter& painter, const QRegion& dirty) const {
    painter.save();
    drawRaster(painter, dirty.boundingRect());
    painter.restore();
    annotations_.paintPrepared(painter, dirty);
}

void ImageLayer::drawRaster(QPainter& painter, const QRectF& dirty) const {
    painter.fillRect(dirty, QColor::fromRgbF(0.12, 0.12, 0.12));

    const QImage& source = canvas_.image().qImage();
    if (source.isNull()) return;
    const double kk = k();
    const ImagePoint origin = canvas_.canvasTransform().imageOrigin();
    const QRectF imageInView(-origin.x.value * kk, -origin.y.value * kk, source.width() * kk,
                             source.height() * kk);
    const QRectF visible = imageInView.intersected(dirty);
    if (visible.isEmpty()) return;

    if (hasReduction()) {
        // The reduced copy has one pixel per device pixel: copy the visible part without filtering.
        const double zoom = reducedZoom_;
        const QSize reduced = compressed_ ? compressed_->size() : reduced_.size();
        const double sx = reduced.width() / (source.width() * zoom);
        const double sy = reduced.height() / (source.height() * zoom);
        const double dpr = canvas_.canvasTransform().backingScale().value();
        const QRectF sourceRect((visible.x() - imageInView.x()) * dpr * sx,
                                (visible.y() - imageInView.y()) * dpr * sy, visible.width() * dpr * sx,
                                visible.height() * dpr * sy);
        if (!compressed_) {
            painter.drawImage(visible, reduced_, sourceRect);
            return;
        }
        // Only the rows in view are decoded.
        const int top = static_cast<int>(std::floor(sourceRect.top()));
        const int bottom = static_cast<int>(std::ceil(sourceRect.bottom()));
        int firstRow = 0;
        const QImage rows = compressed_->rows(top, std::max(1, bottom - top), firstRow);
        if (!rows.isNull()) painter.drawImage(visible, rows, sourceRect.translated(0, -firstRow));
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

void ImageLayer::takeTargetFormat(QImage::Format format) {
    // Only where the same pixels come out: opaque pixels into any of these, premultiplied ones into
    // premultiplied ones, or into opaque ones when none shows through. The reduced copy is converted in
    // place, once.
    const auto among = [](QImage::Format f, std::initializer_list<QImage::Format> formats) {
        return std::find(formats.begin(), formats.end(), f) != formats.end();
    };
    const QImage::Format from = reduced_.format();
    if (from == format) return;
    const bool toOpaque = among(format, {QImage::Format_RGB32, QImage::Format_RGBX8888});
    const bool toPremultiplied =
        among(format, {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied});
    const bool fromOpaque =
        among(from, {QImage::Format_RGB32, QImage::Format_RGBX8888, QImage::Format_RGB888});
    const bool fromPremultiplied =
        among(from, {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied});
    const auto opaque = [](const QImage& image) {
        // Both premultiplied formats keep alpha in the fourth byte of a pixel.
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                if (row[4 * x + 3] != 255) return false;
        }
        return true;
    };
    if ((fromOpaque && (toOpaque || toPremultiplied)) || (fromPremultiplied && toPremultiplied) ||
        (fromPremultiplied && toOpaque && opaque(reduced_)))
        reduced_.convertTo(format);
}

void ImageLayer::drawRasterOnly(QPainter& painter, const QRegion& dirty, int scale) const {
    const QRect bounds = dirty.boundingRect();
    const auto draw = [&](QPainter& into) {
        into.scale(scale, scale);
        drawRaster(into, bounds);
    };
    // Bound by what one core can move, as a copy of the kept pixels is.
    const bool large = qsizetype{bounds.width()} * bounds.height() * scale * scale * 4 >= bytesCopiedInBands;
    if (large && BandedPainting::paintInBands(painter, BandedPainting::threads(), draw)) return;
    painter.setClipRect(canvas_.rect());
    drawRaster(painter, bounds);
}

} // namespace kp
