#pragma once
// One display's cover during an area selection: its frozen picture, dimmed, with the rectangle the user drags
// on it, a size label, a crosshair while nothing is selected and a loupe at the pointer. The view reports a
// finished rectangle in its own points, a cancel and every pointer move; the window passes them on.

#include "KPBase/SignalCompressor.h"
#include "KPCapture/DesktopScreens.h"
#include "KPGeometry/DisplaySnapshot.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/PixelScale.h"
#include "KPImaging/BackingStorePrefault.h"
#include "KPImaging/RasterImage.h"

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>

namespace kp {

class SelectionOverlayView final : public QWidget {
    Q_OBJECT
public:
    // pointSize: the display's size in points, which the frozen picture is stretched over.
    SelectionOverlayView(const RasterImage& frozenImage, QSizeF pointSize, QWidget* parent = nullptr);

    std::function<void(ImageRect)> onCommit;
    std::function<void()> onCancel;
    std::function<void()> onCursorMoved;

    [[nodiscard]] const std::optional<QPointF>& anchor() const { return anchor_; }
    [[nodiscard]] const std::optional<QPointF>& current() const { return current_; }
    [[nodiscard]] QPointF cursorPoint() const { return cursor_; }
    // Whether the pointer is over this display, so that the crosshair and the loupe are drawn.
    [[nodiscard]] bool showsPointer() const { return pointerHere_; }
    [[nodiscard]] bool isDragging() const { return isDragging_; }
    [[nodiscard]] PixelScale scale() const { return scale_; }
    [[nodiscard]] QSizeF pointSize() const { return pointSize_; }

    // The spanned rectangle once a press set both points, selection or not.
    [[nodiscard]] std::optional<QRectF> selectionRect() const;
    // The label's text and box; none without a selection.
    [[nodiscard]] std::optional<QString> sizeLabelText() const;
    [[nodiscard]] std::optional<QRectF> sizeLabelBox() const;
    // The loupe's box, beside the pointer and clear of the size label; none while the pointer is elsewhere.
    [[nodiscard]] std::optional<QRectF> loupeBox() const;

    // The pointer went on to another display: drop this one's rectangle.
    void forgetSelection();
    // Where the pointer is, in this view's points, or none when it is on another display. The overlay is
    // told this when it appears, before the first move.
    void setPointer(std::optional<QPointF> point);

    // Everything the current state draws over the plain dimmed picture, in points, with room for the
    // antialiased edges. A change repaints only what this covers before and after it: at 4K a full
    // repaint on every pointer move is tens of megabytes of blending.
    [[nodiscard]] QRegion decorations() const;

    // What the picture is darkened with outside the selection (all of it while nothing is selected).
    [[nodiscard]] static QColor dimming();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] std::optional<QRectF> selection() const;
    [[nodiscard]] QRectF bounds() const { return {QPointF(0, 0), pointSize_}; }
    void cancel();
    // Applies a change of state, then schedules the repaint of what it can have changed.
    template <class Change> void changeState(Change&& change);
    // The picture (the frozen one or its drawable copy) and the dimming, within the painter's clip.
    void paintPicture(QPainter& painter, const QImage& picture) const;
    // Everything drawn over them: the marquee and its size, or the crosshair; the loupe.
    void paintDecorations(QPainter& painter) const;
    // The frozen picture in the format the raster paint engine draws without converting on every paint,
    // made when first needed.
    [[nodiscard]] const QImage& drawable() const;
    // Whether the frozen picture covers the device pixels one to one.
    [[nodiscard]] bool atDevicePixels(const QPainter& painter) const;
    void drawMarquee(QPainter& painter, const QRectF& r) const;
    // The size label for a selection, both for the part of it on this display.
    [[nodiscard]] QString labelText(const QRectF& selection) const;
    [[nodiscard]] QRectF labelBox(const QRectF& selection, const QString& text) const;
    void drawSizeReadout(QPainter& painter, const QRectF& selection) const;
    void drawCrosshair(QPainter& painter) const;
    void drawLoupe(QPainter& painter) const;
    // The pointer held to this display: a drag past its edge keeps the loupe on the edge's pixels.
    [[nodiscard]] QPointF loupePoint() const;

    RasterImage frozen_;
    // The same pixels as frozen_, for the paints after the first one, made right after it: once, when the
    // event loop is free, however many paints came first.
    mutable QImage drawable_;
    SignalCompressor makeDrawable_{[this] { (void)drawable(); }, this};
    bool painted_ = false;
    PixelScale scale_;
    QSizeF pointSize_;
    QFont labelFont_;
    std::optional<QPointF> anchor_;
    std::optional<QPointF> current_;
    QPointF cursor_{0, 0};
    bool pointerHere_ = true;
    bool isDragging_ = false;
};

class SelectionOverlayWindow final : public QWidget {
    Q_OBJECT
public:
    // The snapshot is accepted for the caller's bookkeeping and not used.
    SelectionOverlayWindow(const OverlayScreen& screen, const DisplaySnapshot& snapshot,
                           const RasterImage& frozenImage);

    std::function<void(ImageRect)> onCommit;
    std::function<void()> onCancel;
    std::function<void()> onCursorMoved;

    [[nodiscard]] SelectionOverlayView* overlayView() const { return overlayView_; }

    // Shows the window above everything; with takeKeyboard it also grabs the keyboard, so that Escape reaches
    // the overlay whatever window had the focus.
    void present(bool takeKeyboard);
    // Gives the keyboard back and closes the window, which deletes itself once its handlers have returned.
    void dismiss();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void grabKeyboardSoon(int attemptsLeft);

    SelectionOverlayView* overlayView_;
    bool dismissed_ = false;
    bool grabsKeyboardWhenShown_ = false;
    bool showsFullScreen_ = false;
    // Made as the window is first presented; done with the backing store before the window takes it down.
    std::optional<BackingStorePrefault> prefault_;
};

} // namespace kp
