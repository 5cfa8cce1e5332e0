/*
 * Turns mouse, wheel, gesture and key events into panning, zooming, annotation gestures, an area
 * selection and measuring. A left press goes to a pan while Space is held, then to an open text
 * editor, then to the tools, and starts an area selection when none of them takes it. Move and
 * release follow whatever is under way, going by isPanning_, the tools' gesture and
 * isDraggingSelection_ in that order. Annotations change through the tools and the store, after
 * which the views are refreshed and redrawn.
 */
#include "KPEditorUI/CanvasView.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/TextEditingOverlay.h"
#include "KPEditorUI/ToolController.h"
#include "KPMeasure/ElementFitter.h"
#include "KPMeasure/RulerEngine.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kp {

void CanvasView::pushCursor(Qt::CursorShape shape) {
    // Qt keeps one stack of override cursors for the whole application, so this canvas counts what
    // it has put there itself.
    QGuiApplication::setOverrideCursor(QCursor(shape));
    ++pushedCursors_;
}

void CanvasView::popCursor() {
    // Without this check a surplus pop would take off an override cursor that other code had set.
    if (pushedCursors_ == 0) return;
    QGuiApplication::restoreOverrideCursor();
    --pushedCursors_;
}

void CanvasView::startPan(QPointF windowPoint) {
    isPanning_ = true;
    // The pointer and the image origin are kept as they were at the press, and continuePan() works
    // from these two each time, so rounding does not add up over a long pan.
    panOrigin_ = PanOrigin{windowPoint, transform_.imageOrigin()};
    pushCursor(Qt::ClosedHandCursor);
    ++panCursorPushes_;
}

void CanvasView::continuePan(QPointF windowPoint) {
    if (!isPanning_ || !panOrigin_) return;
    const QPointF d = windowPoint - panOrigin_->mouse;
    // Divides view distances into image pixels: at a scale of 2, a pointer 30 points to the right
    // of the press asks for an origin whose x is 15 less than at the start.
    const double kk = k();
    // View coordinates run downward like image space, so the image simply follows the pointer.
    apply(transform_.withImageOrigin(
        {panOrigin_->imageOrigin.x.value - d.x() / kk, panOrigin_->imageOrigin.y.value - d.y() / kk}));
}

void CanvasView::endPan() {
    isPanning_ = false;
    panOrigin_.reset();
    // Counted apart from pushedCursors_, so that ending a pan that pushed no cursor cannot take
    // away the open hand of a held Space.
    if (panCursorPushes_ > 0) {
        --panCursorPushes_;
        popCursor();
    }
}

bool CanvasView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Tab and Shift+Tab are measuring keys on the canvas, not focus moves.
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event() tries Tab as a focus move before it calls keyPressEvent(), so the key
        // has to be caught here. Without a measurement controller it moves the focus as usual.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && measurement_) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // value() is the change since the last event, not a total: 0.05 at zoom 2 asks for
            // 2.1.
            zoomAt(transform_.zoom() * (1.0 + gesture->value()), gesture->position());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // Kept in widget coordinates for the release, which tells by the distance whether this was
        // a click or a pan; until then the press is treated as a pan.
        rightPressAt_ = event->position();
        startPan(event->scenePosition());
        return;
    }
    if (event->button() == Qt::LeftButton) leftPress(event, 1);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(), so the
// gestures have to start from here as well.
void CanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        startPan(event->scenePosition());
        return;
    }
    if (event->button() == Qt::LeftButton) leftPress(event, 2);
}

void CanvasView::leftPress(QMouseEvent* event, int clickCount) {
    if (spaceHeld_) {
        startPan(event->scenePosition());
        return;
    }
    // The click that ends the typing is used up by it and starts nothing else on the canvas.
    if (textEditor_->isVisible()) {
        textEditor_->finish();
        return;
    }
    const ImagePoint p = imagePoint(event->position());
    // Divided by the scale so that the reach stays the same on screen: 8 view points would be 4
    // image pixels at a scale of 2 and 16 at a scale of 0.5.
    const ImagePx tolerance(hitToleranceViewPoints / k());

    // Tried before begin(), which could otherwise take the second press as the start of a gesture.
    // A hit on anything but a text falls through to it.
    if (clickCount == 2 && tools_ && tools_->tool().isSelect() && store_) {
        if (const auto hit = store_->annotations().hitTest(p, tolerance)) {
            const Annotation& annotation = hit->first;
            if (annotation.kind() == AnnotationKind::text) {
                store_->select(annotation.id);
                beginEditingText(annotation);
                return;
            }
        }
    }

    if (tools_ && tools_->begin(p, tolerance, event->modifiers())) {
        if (store_) {
            if (const auto selected = store_->selectedAnnotation();
                selected && selected->kind() == AnnotationKind::text) {
                refreshAnnotations();
                beginEditingText(*selected);
                return;
            }
        }
        beginSnapping();
        refreshAnnotations();
        redisplay();
        return;
    }

    // No tool took the press, so an area selection starts here. The old one goes at once, which is
    // why a plain click without a drag clears it.
    anchor_ = p;
    isDraggingSelection_ = true;
    selection_.reset();
    refreshAnnotations();
    redisplay();
}

void CanvasView::beginSnapping() {
    if (!store_ || !tools_) return;
    const ImageSize size = store_->raster().size();
    // Built after begin(), so that gestureAnnotationID() speaks of the gesture just started. The
    // candidates and the threshold in image pixels then stay as they were at the press, even if
    // the zoom changes during the drag.
    snapEngine_.emplace(store_->annotations().snapCandidates(gestureAnnotationID()), ImageRect(size),
                        ImagePx(snapThresholdViewPoints / k()));
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
    const Qt::MouseButtons buttons = event->buttons();
    if (isPanning_) {
        continuePan(event->scenePosition());
        return;
    }
    if (buttons & Qt::LeftButton) {
        if (tools_ && !tools_->gesture().isNone()) {
            // Only where the annotation and its chrome were and are now is drawn again.
            const std::optional<QRegion> before = chromeOverlay_.gestureFootprint();
            tools_->drag(imagePoint(event->position()), event->modifiers(),
                         snapEngine_ ? &*snapEngine_ : nullptr);
            const std::optional<QRegion> after = chromeOverlay_.gestureFootprint();
            // Both places are needed: the old one to be erased, the new one to be drawn. When
            // either is unknown, the whole view is refreshed instead.
            if (before && after) {
                handAnnotationsToViews();
                QWidget::update(*before | *after);
            } else {
                refreshAnnotations();
                redisplay();
            }
            return;
        }
        if (isDraggingSelection_ && anchor_) {
            const ImagePoint a = *anchor_;
            ImagePoint q = imagePoint(event->position());
            if (event->modifiers() & Qt::ShiftModifier) {
                // Shift makes a square from the longer side, kept in the quadrant of the pointer:
                // from 10,10 to 40,-10 the distances are 30 and 20, so t is 30 and the corner
                // becomes 40,-20.
                const double t = std::max(std::abs((q.x - a.x).value), std::abs((q.y - a.y).value));
                q = ImagePoint(a.x.value + (q.x < a.x ? -t : t), a.y.value + (q.y < a.y ? -t : t));
            }
            // Clipped after the squaring, so at the border the area need not stay square: the
            // corners 10,10 and 40,-20 leave 30 by 10 in an image that starts at 0,0.
            const ImageRect clipped = ImageRect(a, q).intersection(imageBounds());
            // A pointer back on the anchor's row or column, or a drag wholly outside the image,
            // means no selection rather than an empty one.
            if (clipped.size.width > 0.0 && clipped.size.height > 0.0)
                selection_ = clipped.integralOutward();
            else
                selection_.reset();
            selectionCursor_ = q;
            redisplay();
        }
        return;
    }
    // Hovering: only while the editor window is the active one, as the pointer readings follow it.
    if (!window()->isActiveWindow()) return;
    if (measurement_) measurement_->updateHover(imagePoint(event->position()));
    emit measurementChanged();
}

void CanvasView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (measurement_) measurement_->clearHover();
    emit measurementChanged();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (isPanning_) endPan();
        // A click rather than a pan: the annotation under it offers what can be changed about it.
        const std::optional<QPointF> pressed = std::exchange(rightPressAt_, std::nullopt);
        // Only the two end points count, not the way between them: a release 2 across and 3 down
        // from the press is about 3.6 away and still a click, and so is a pan that comes back to
        // its start.
        if (pressed && store_ && QLineF(*pressed, event->position()).length() < 4) {
            const ImagePx tolerance(hitToleranceViewPoints / k());
            if (const auto hit = store_->annotations().hitTest(imagePoint(event->position()), tolerance)) {
                const Annotation annotation = hit->first;
                store_->select(annotation.id);
                refreshAnnotations();
                redisplay();
                emit annotationMenuRequested(annotation, event->globalPosition().toPoint());
            }
        }
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // Goes by the pan and not by Space, which may have been let go in the middle of the drag.
    if (isPanning_) {
        endPan();
        return;
    }
    if (tools_ && !tools_->gesture().isNone()) {
        tools_->end();
        // Its candidates belong to the gesture that has just ended; the next press builds a new
        // one.
        snapEngine_.reset();
        emit annotationsChanged();
        refreshAnnotations();
        redisplay();
        return;
    }
    // A press that merely closed the text editor also ends here when no gesture is running;
    // selectionChanged then repeats the selection as it stands.
    isDraggingSelection_ = false;
    anchor_.reset();
    selectionCursor_.reset();
    redisplay();
    emit selectionChanged(selection_);
}

void CanvasView::wheelEvent(QWheelEvent* event) {
    // Touchpads report the distance in pixels; a wheel reports notches of 120.
    const QPoint pixels = event->pixelDelta();
    const QPointF notches = QPointF(event->angleDelta()) / 120.0;
    if (event->modifiers() & Qt::ControlModifier) {
        const double delta = !pixels.isNull() ? pixels.y() : notches.y() * wheelZoomPerNotch;
        // A touchpad delta of 20 gives 1.2. The limits are reciprocal, so a capped step in and a
        // capped step out cancel each other, and the lower one keeps the factor positive: a delta
        // of -150 alone would give -0.5.
        const double factor =
            std::clamp(1.0 + 0.01 * delta, 1.0 / maximumZoomFactorPerEvent, maximumZoomFactorPerEvent);
        zoomAt(transform_.zoom() * factor, event->position());
    } else {
        const QPointF delta = !pixels.isNull() ? QPointF(pixels) : notches * wheelPanPerNotch;
        const double kk = k();
        const ImagePoint o = transform_.imageOrigin();
        apply(transform_.withImageOrigin({o.x.value - delta.x() / kk, o.y.value - delta.y() / kk}));
    }
    event->accept();
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (key == Qt::Key_Space) {
        // A held key repeats its press events; each would push another cursor, while the release
        // pops only one.
        if (!event->isAutoRepeat() && !spaceHeld_) {
            spaceHeld_ = true;
            pushCursor(Qt::OpenHandCursor);
        }
        return;
    }
    const bool shift = mods & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit commitCropRequested();
        return;
    case Qt::Key_Escape:
        handleEscape();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        handleDelete();
        return;
    // Shift turns the bracket into a brace on many keyboard layouts, so both key codes have to be
    // accepted for the larger step to work.
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        growSelection(shift ? -10 : -1);
        return;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        growSelection(shift ? 10 : 1);
        return;
    default:
        break;
    }
    if (handleArrowKey(key, shift ? 10 : 1, mods & Qt::ControlModifier)) return;
    if (handleMeasurementKey(event)) return;
    // The base class ignores keys it has no use for, which lets them travel on to the parent
    // widget.
    QWidget::keyPressEvent(event);
}

void CanvasView::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat sends releases as well as presses, and taking one for the real release would end
    // the panning mode while Space is still down.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && spaceHeld_) {
        spaceHeld_ = false;
        popCursor();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CanvasView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Space released while another window has the keyboard never reaches us: give its cursor back now.
    if (spaceHeld_) {
        spaceHeld_ = false;
        popCursor();
    }
}

// Each press undoes one thing, the most immediate first: a running gesture, then the selected
// annotation, then the area, and only then is the window told.
void CanvasView::handleEscape() {
    if (tools_ && !tools_->gesture().isNone()) {
        tools_->cancel();
        snapEngine_.reset();
        refreshAnnotations();
    } else if (store_ && store_->selectedAnnotation()) {
        store_->select(std::nullopt);
        refreshAnnotations();
    } else if (selection_) {
        selection_.reset();
        emit selectionChanged(std::nullopt);
    } else {
        // Redrawn ahead of the signal, because no member may be touched once it has been emitted.
        redisplay();
        // Nothing left to clear: the window may close, which may delete this canvas.
        emit escapedWithNothingToClear();
        return;
    }
    redisplay();
}

void CanvasView::handleDelete() {
    if (store_) store_->deleteSelectedAnnotation();
    emit annotationsChanged();
    refreshAnnotations();
    redisplay();
}

void CanvasView::growSelection(double d) {
    if (!selection_) return;
    // Every side moves by d, so the size changes by twice that: 30 by 30 at 20,20 with d = 10
    // becomes 50 by 50 at 10,10. The clipping afterwards holds back only the sides that leave the
    // image.
    const ImageRect grown(selection_->origin.x.value - d, selection_->origin.y.value - d,
                          selection_->size.width.value + 2 * d, selection_->size.height.value + 2 * d);
    selection_ = grown.intersection(imageBounds());
    redisplay();
    emit selectionChanged(selection_);
}

bool CanvasView::handleArrowKey(int key, double step, bool resize) {
    double dx = 0, dy = 0;
    Axis axis = Axis::horizontal;
    switch (key) {
    case Qt::Key_Up:
        dy = -step;
        axis = Axis::vertical;
        break;
    case Qt::Key_Down:
        dy = step;
        axis = Axis::vertical;
        break;
    case Qt::Key_Left:
        dx = -step;
        break;
    case Qt::Key_Right:
        dx = step;
        break;
    default:
        return false;
    }
    // With an area the arrow moves or resizes it; without one it measures along its axis. The key
    // counts as handled even when neither could do anything, so it never reaches the measuring
    // keys or the parent.
    if (!measureIfNoSelection(axis)) nudge(dx, dy, resize);
    return true;
}

void CanvasView::nudge(double dx, double dy, bool resize) {
    if (!selection_) return;
    ImageRect r = *selection_;
    if (resize) {
        // The origin stays where it is, so the arrows shift only the right and bottom edges.
        r.size = ImageSize(r.size.width.value + dx, r.size.height.value + dy);
    } else {
        r.origin = ImagePoint(r.origin.x.value + dx, r.origin.y.value + dy);
    }
    selection_ = r.intersection(imageBounds());
    redisplay();
    emit selectionChanged(selection_);
}

// True means the key was taken, not that a reading was made: without pixels, without a hover
// point, or where measuring is unavailable, the reading is left as it was.
bool CanvasView::measureIfNoSelection(Axis axis) {
    if (selection_ || !measurement_) return false;
    if (!(store_ && store_->document().measurementUnavailable)) {
        const std::optional<PixelBuffer> pixels = measurement_->pixels();
        const std::optional<ImagePoint> hover = measurement_->hoverPoint();
        if (pixels && hover)
            measurement_->setReading(RulerEngine::measure(*hover, axis, *pixels, edgeThreshold));
    }
    emit measurementChanged();
    redisplay();
    return true;
}

bool CanvasView::handleMeasurementKey(QKeyEvent* event) {
    if (!measurement_) return false;
    // The measuring keys are plain letters and Tab (Shift picks the text colour): Ctrl+X, Ctrl+A and the
    // like are other commands' keys and never measure.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const auto status = [this](const QString& text) { emit statusMessage(text); };
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // Qt usually reports Shift+Tab as Backtab, but it can also arrive as Tab with the Shift
        // modifier; either one picks the text colour.
        const bool text = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        const std::optional<QString> colour =
            text ? measurement_->pickTextColor() : measurement_->pickPixelColor();
        if (colour) status(QStringLiteral("Copied ") + *colour);
        return true;
    }
    case Qt::Key_C: {
        const std::optional<QString> colour = measurement_->pickAverageColor();
        status(colour ? QStringLiteral("Copied average ") + *colour : QStringLiteral("Select an area first"));
        return true;
    }
    case Qt::Key_P:
        measurement_->setShowLogicalPoints(!measurement_->showLogicalPoints());
        emit measurementChanged();
        redisplay();
        return true;
    case Qt::Key_X:
        if (const std::optional<QString> summary = measurement_->captureForComparison()) status(*summary);
        return true;
    case Qt::Key_A: {
        const std::optional<PixelBuffer> pixels = measurement_->pixels();
        if (pixels && store_ && store_->document().selection)
            store_->setSelection(ElementFitter::fit(*store_->document().selection, *pixels, edgeThreshold));
        // Read back from the store instead of taken from the fit, as setSelection() turns a
        // rectangle without area into none. This also runs when nothing was fitted, and brings the
        // canvas in line with the store.
        selection_ = store_ ? store_->document().selection : std::nullopt;
        emit selectionChanged(selection_);
        redisplay();
        return true;
    }
    default:
        return false;
    }
}

} // namespace kp
