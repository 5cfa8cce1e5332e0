#pragma once

#include "KPGeometry/ImageRect.h"
#include "KPGeometry/PixelScale.h"

#include <QRegion>
#include <QString>

#include <optional>

class QPainter;
class QRectF;

namespace kp {

class CanvasView;

// The layer of the canvas's chrome: the pixel grid at high zoom, the snap guides of a gesture, the
// selected annotation's outline and handles, and the area selection with its size label. It draws from
// the canvas's state alone, above everything else the canvas shows, so it can be drawn again on every
// pointer event without touching the image or the annotations beneath.
class ChromeOverlayView final {
public:
    explicit ChromeOverlayView(const CanvasView& canvas) : canvas_(canvas) {}
    ChromeOverlayView(const ChromeOverlayView&) = delete;
    ChromeOverlayView& operator=(const ChromeOverlayView&) = delete;

    // Draws the chrome in view points.
    void paint(QPainter& painter) const;
    // What showing the gesture's annotation and the selection, and the snap guides, cover of the view: a
    // drag step changes only that. None when the step may change pixels elsewhere (a spotlight dims the
    // whole image; a concealment shows in every magnifier over it).
    [[nodiscard]] std::optional<QRegion> gestureFootprint() const;
    // The size label's text for a selection of an image at `pixelScale`.
    [[nodiscard]] static QString sizeLabelText(const ImageRect& selection, PixelScale pixelScale);

private:
    void drawPixelGrid(QPainter& painter) const;
    void drawSnapGuides(QPainter& painter) const;
    void drawAnnotationSelection(QPainter& painter) const;
    void drawSizeLabel(QPainter& painter, const ImageRect& selection, const QRectF& rect) const;

    const CanvasView& canvas_;
};

} // namespace kp
