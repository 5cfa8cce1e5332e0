#pragma once

#include "KPEditorUI/ReducedCopy.h"
#include "KPGeometry/CanvasTransform.h"

#include <QImage>
#include <QRegion>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QPainter;

namespace kp {

class AnnotationOverlayView;
class CanvasView;

// The canvas's image with the annotation layer drawn over it: what lies beneath the gestures and the
// chrome. Its pixels change far less often than those above them repaint, so they are kept and copied
// again while nothing they show changes; below zoom 1 the image is shown through a reduced copy made
// once per zoom.
class ImageLayer final {
public:
    ImageLayer(const CanvasView& canvas, const AnnotationOverlayView& annotations);
    ~ImageLayer();
    ImageLayer(const ImageLayer&) = delete;
    ImageLayer& operator=(const ImageLayer&) = delete;

    // Whether repaints copy what was kept (the default) or draw the image and annotations again, on this
    // thread alone, every time. Either way what was kept is dropped.
    void setKeepsPixels(bool keeps);
    // Starts the reduction the canvas's zoom calls for, or drops the one it no longer needs.
    void rebuildReduction();
    // Paints over `dirty` with a painter on the canvas, once the annotation layer is prepared at
    // `annotationRevision`.
    void paint(QPainter& painter, const QRegion& dirty, int annotationRevision);

private:
    // What compose() last drew into composed_, over the whole view: a repaint at the same key copies
    // those pixels instead of drawing them again.
    struct ComposedKey {
        CanvasTransform transform;
        CanvasTransform annotationTransform;
        QSize size;
        int scale = 1;
        QImage::Format format = QImage::Format_Invalid;
        qint64 raster = 0;
        int annotations = 0;
        friend bool operator==(const ComposedKey&, const ComposedKey&) = default;
    };

    [[nodiscard]] double k() const;
    // Waits for a reduction under way and keeps its result.
    void takeReduction();
    [[nodiscard]] bool hasReduction() const { return !reduced_.isNull() || compressed_ != nullptr; }
    // Once the reduced copy is shown, compresses it on another thread; compressed() takes the result in
    // its place on this thread.
    void compressReduction();
    void compressed(quint64 reduction);
    void dropKept();
    // The image and the annotations over `dirty`; several threads may call it at once, each with a
    // painter of its own. drawRaster only the image.
    void drawBeneathGestures(QPainter& painter, const QRegion& dirty) const;
    void drawRaster(QPainter& painter, const QRectF& dirty) const;
    // Gives the reduced copy the format of the painter's target, where that changes no pixel it shows, so
    // that a repaint from it is a plain copy.
    void takeTargetFormat(QImage::Format format);
    // The image alone over `dirty`, on the painter's device pixels, in bands when that is much.
    void drawRasterOnly(QPainter& painter, const QRegion& dirty, int scale) const;
    // Redraws `area` of composed_, at `scale` device pixels per point, on several threads; `besides`
    // runs for each of `alongside` on the same threads meanwhile.
    void compose(int scale, const QRegion& area, const std::vector<QRect>& alongside = {},
                 const std::function<void(const QRect&)>& besides = {});
    // Moves what composed_ holds by `shift` device pixels and draws what that brought into view. False,
    // having changed nothing, when there is no memory for it or the shift leaves nothing to keep.
    bool composeShifted(int scale, QPoint shift);
    // How far, in device pixels, what was composed for `kept` lies from where `wanted` shows it, when
    // the two differ by a pan of whole device pixels alone and part of the view stays in it.
    [[nodiscard]] static std::optional<QPoint> keptPixelsShift(const ComposedKey& kept,
                                                               const ComposedKey& wanted);

    static constexpr int minimumBandHeight = 16;
    static constexpr qsizetype bytesCopiedInBands = qsizetype{8} << 20;

    const CanvasView& canvas_;
    const AnnotationOverlayView& annotations_;

    // The reduced copy has one pixel per device pixel, so that a repaint only copies device pixels
    // instead of filtering the whole image again. Reducing a 4K capture takes tens of milliseconds: it
    // runs on a thread of its own from the moment the zoom is known, while the window is still being
    // shown, and the next paint takes its result.
    QImage reduced_;
    std::future<QImage> pendingReduction_;
    double reducedZoom_ = 0.0;
    qint64 reducedKey_ = 0;
    // Which reduction reduced_ holds, so that a compression finished after the next one began is dropped.
    quint64 reduction_ = 0;
    // The reduced copy once compressed, when that paid; reduced_ is null then.
    std::shared_ptr<const ReducedCopy> compressed_;
    std::future<std::shared_ptr<const ReducedCopy>> pendingCompression_;
    bool compressionStarted_ = false;
    // Receives the finished compression on this thread.
    std::unique_ptr<QObject> receiver_;

    bool keepsPixels_ = true;
    QImage composed_;
    // What composed_ was before the last pan, its memory kept for the next one.
    QImage composedSpare_;
    std::optional<ComposedKey> composedKey_;
};

} // namespace kp
