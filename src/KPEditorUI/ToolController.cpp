/*
 * Runs one pointer gesture at a time over the annotations in the store. begin() picks the gesture
 * from the current tool and from what lies under the press, drag() works out a new body and hands
 * it to the store as a preview, and end() or cancel() settles the result and sets the gesture back
 * to none. The gesture carries what the later steps need: the annotation's id and, for a move or
 * resize, the snapshot to commit or cancel against. Creation also uses creationAnchor_ and
 * freehandPoints_, which startCreation() sets at the press and reshaped() reads on each drag.
 */
#include "KPEditorUI/ToolController.h"

#include "KPAnnotations/EditRules.h"

#include <algorithm>
#include <cmath>

namespace kp {

namespace {

// Text and counters have a size of their own and are never dropped for being small.
bool keepsAnySize(AnnotationKind kind) {
    return kind == AnnotationKind::text || kind == AnnotationKind::counter;
}

// Ends, boxes and strokes all start collapsed on the press point, so a shape has no extent until
// the first drag. A counter takes its number from the annotations as they are before it is added.
AnyAnnotationBody initialBody(AnnotationKind kind, ImagePoint p, const OrderedAnnotations& annotations,
                              ConcealMode concealMode) {
    const ImageRect at(p, ImageSize());
    switch (kind) {
    case AnnotationKind::arrow:
        return ArrowBody(p, p, 0, false);
    case AnnotationKind::line:
        return LineBody(p, p);
    case AnnotationKind::rectangle:
        return RectangleBody(at, 0);
    case AnnotationKind::oval:
        return OvalBody(at);
    case AnnotationKind::text:
        return TextBody(QString(), p, std::nullopt, true);
    case AnnotationKind::freehand:
        return FreehandBody({p});
    case AnnotationKind::highlighter:
        return HighlighterBody({p});
    case AnnotationKind::counter:
        return CounterBody(p, annotations.nextCounterNumber());
    case AnnotationKind::conceal:
        return ConcealBody(at, concealMode, 12.0);
    case AnnotationKind::spotlight:
        return SpotlightBody(at, SpotlightBody::Shape::rectangle, 0.62);
    case AnnotationKind::magnifier:
        return MagnifierBody(at, 2.5, true);
    case AnnotationKind::ruler:
        return RulerBody(p, p, RulerBody::Unit::pixels);
    case AnnotationKind::imageOverlay:
        break;
    }
    // Pictures are placed, never drawn; begin() returns before asking for one.
    return ImageOverlayBody();
}

// The box spanned by the anchor and the pointer; constrained, the square of the longer side that grows
// from the anchor towards the pointer.
ImageRect creationBox(ImagePoint a, ImagePoint p, bool square) {
    const double w = std::fabs(p.x.value - a.x.value);
    const double h = std::fabs(p.y.value - a.y.value);
    if (!square) return ImageRect(std::min(a.x.value, p.x.value), std::min(a.y.value, p.y.value), w, h);
    // The corner at the anchor stays put. With the anchor at (10, 10) and the pointer at (4, 30)
    // the side is max(6, 20) = 20; the pointer is to the left, so x = 10 - 20 = -10 while y stays
    // 10, and the square's right edge is still at 10.
    const double side = std::max(w, h);
    const double x = p.x < a.x ? a.x.value - side : a.x.value;
    const double y = p.y < a.y ? a.y.value - side : a.y.value;
    return ImageRect(x, y, side, side);
}

} // namespace

std::optional<AnnotationID> ToolController::Gesture::annotation() const {
    return std::visit(
        []<class G>(const G& g) -> std::optional<AnnotationID> {
            // None has no id member, so this has to be decided at compile time; an ordinary if
            // would not compile.
            if constexpr (std::is_same_v<G, None>) {
                return std::nullopt;
            } else {
                return g.id;
            }
        },
        value);
}

ToolController::ToolController(DocumentStore& store, QObject* parent) : QObject(parent), store_(store) {}

AnnotationStyle ToolController::styleForImage() const {
    return style_.scaled(store_.pixelScale());
}

void ToolController::setTool(EditorTool tool) {
    if (tool == tool_) return;
    tool_ = tool;
    emit toolChanged();
}

void ToolController::setGesture(Gesture gesture) {
    if (gesture == gesture_) return;
    gesture_ = std::move(gesture);
    emit gestureChanged();
}

bool ToolController::begin(ImagePoint p, ImagePx tolerance, Qt::KeyboardModifiers modifiers) {
    if (const auto kind = tool_.kind()) {
        startCreation(*kind, p);
        return true;
    }

    // Every annotation's handles count, selected or not, so a press near any box's corner resizes it.
    const auto hit = store_.annotations().hitTest(p, tolerance);
    if (!hit) {
        store_.select(std::nullopt);
        return false;
    }
    const AnnotationID hitID = hit->first.id;
    store_.select(hitID);
    // Must come before the Alt copy is made below, or cancelling could not take the copy away
    // again.
    DocumentSnapshot before = store_.snapshot();

    // A handle wins over Alt: this returns before the modifier is looked at, so an Alt press on a
    // handle resizes and copies nothing.
    if (const auto role = hit->second.handleRole()) {
        setGesture({Gesture::Resizing{hitID, *role, std::move(before)}});
        return true;
    }

    if (modifiers.testFlag(Qt::AltModifier)) store_.duplicateSelectedAnnotation();
    // The copy, when one was made, is what moves.
    const auto moving = store_.selectedAnnotation();
    // The press still counts as taken, but no gesture starts, so the drags that follow change
    // nothing.
    if (!moving) return true;
    // Differing ids are the only sign that a copy was made. Without one the selection is still the
    // pressed annotation, and cancel() treats the gesture as a plain move.
    const auto duplicateOf = moving->id != hitID ? std::optional(hitID) : std::nullopt;
    // The offset is taken from the bounds of the annotation that moves, not of the pressed one, so
    // a copy does not jump at the first drag wherever the store put it.
    setGesture({Gesture::Moving{moving->id, p - moving->bounds().origin, std::move(before), duplicateOf}});
    return true;
}

void ToolController::startCreation(AnnotationKind kind, ImagePoint p) {
    if (!isDrawable(kind)) return;
    creationAnchor_ = p;
    freehandPoints_ = {p};
    store_.add(initialBody(kind, p, store_.annotations(), concealMode_), styleForImage());
    // The new annotation is read back through the selection, so this relies on add() leaving it
    // selected.
    const auto created = store_.selectedAnnotation();
    if (!created) return;
    switch (kind) {
    case AnnotationKind::counter:
        // Placed at the press: there is nothing to drag out.
        freehandPoints_.clear();
        setGesture({});
        setTool(EditorTool::select());
        break;
    case AnnotationKind::text:
        // Changing the tool does not disturb the gesture: drag() and end() go by gesture_, not
        // tool_, so the release still reaches finishCreation().
        setGesture({Gesture::Creating{created->id}});
        setTool(EditorTool::select());
        break;
    default:
        setGesture({Gesture::Creating{created->id}});
        break;
    }
}

void ToolController::drag(ImagePoint p, Qt::KeyboardModifiers modifiers, SnapEngine* snap) {
    const auto id = gesture_.annotation();
    if (!id) return;
    auto annotation = store_.annotations()[*id];
    if (!annotation) return;
    const bool constrain = modifiers.testFlag(Qt::ShiftModifier);

    if (const auto* moving = gesture_.as<Gesture::Moving>()) {
        const ImageRect bounds = annotation->bounds();
        ImagePoint origin = p - moving->grabOffset;
        // Snapping starts from the pointer's own position at each step, not from the last snapped
        // one, so its corrections do not add up.
        if (snap && !modifiers.testFlag(Qt::ControlModifier)) origin = snap->adjust(origin, bounds.size);
        // Shifts by what is left between the current bounds and the wanted origin, not by the
        // distance since the press. With a grab offset of (20, 10) and the pointer at (60, 45),
        // the unsnapped origin is (40, 35), however many drags came before.
        annotation->body = annotation->body.translated(origin - bounds.origin);
    } else if (const auto* resizing = gesture_.as<Gesture::Resizing>()) {
        annotation->body =
            annotation->body.applying(HandleEdit{resizing->role, p, constrain}, annotation->style);
    } else {
        // Only a creation gets here: with no gesture there is no id, and drag() has already
        // returned.
        annotation->body = reshaped(annotation->body, p, constrain);
    }
    store_.previewUpdate(*annotation);
}

AnyAnnotationBody ToolController::reshaped(const AnyAnnotationBody& body, ImagePoint p, bool constrain) {
    const ImagePoint a = creationAnchor_;
    const ImagePoint end = constrain ? snappedToEighths(a, p) : p;
    const ImageRect box = creationBox(a, p, constrain);
    return std::visit(
        [&]<class B>(B shaped) -> AnyAnnotationBody {
            if constexpr (std::is_same_v<B, ArrowBody> || std::is_same_v<B, LineBody> ||
                          std::is_same_v<B, RulerBody>) {
                shaped.end = end;
            } else if constexpr (std::is_same_v<B, MagnifierBody>) {
                shaped.rect = shaped.isCircular ? creationBox(a, p, true) : box;
            } else if constexpr (std::is_same_v<B, FreehandBody> || std::is_same_v<B, HighlighterBody>) {
                // Each call adds a point, so reshaped() must run once per pointer movement. Shift
                // has no effect on strokes.
                freehandPoints_.push_back(p);
                shaped.points = freehandPoints_;
            } else if constexpr (requires { shaped.rect; }) {
                // Takes the remaining bodies that have a rect. The magnifier has one too, so its
                // own branch must stay ahead of this one.
                shaped.rect = box;
            }
            // Text and counters keep the shape they were given at the press.
            return shaped;
        },
        body.value());
}

void ToolController::end() {
    // A copy, so the pointers taken from it below stay valid even if gesture_ is replaced while
    // the store works.
    const Gesture gesture = gesture_;
    if (const auto* moving = gesture.as<Gesture::Moving>()) {
        store_.commitDrag(ChangeKind::move, "Move", moving->before);
    } else if (const auto* resizing = gesture.as<Gesture::Resizing>()) {
        store_.commitDrag(ChangeKind::resizeAnnotation, "Resize", resizing->before);
    } else if (const auto* creating = gesture.as<Gesture::Creating>()) {
        finishCreation(creating->id);
    }
    setGesture({});
    freehandPoints_.clear();
}

void ToolController::finishCreation(const AnnotationID& id) {
    auto annotation = store_.annotations()[id];
    if (!annotation) return;
    // Strokes are simplified only at the end, because during the drag reshaped() overwrites the
    // body with the full list of points.
    if (const auto* stroke = annotation->body.as<FreehandBody>()) {
        annotation->body = FreehandBody(FreehandBody::simplified(stroke->points, 1.2));
    } else if (const auto* marker = annotation->body.as<HighlighterBody>()) {
        annotation->body = HighlighterBody(FreehandBody::simplified(marker->points, 2.0));
    }
    const ImageRect bounds = annotation->bounds();
    // Both sides must be short: bounds of 40 by 0, a level line, are kept, while 2 by 2 is
    // dropped.
    const bool tiny = std::fabs(bounds.width().value) < minimumShapeSide &&
                      std::fabs(bounds.height().value) < minimumShapeSide;
    if (tiny && !keepsAnySize(annotation->kind())) {
        deleteAnnotation(id);
        return;
    }
    // The simplified body exists only in this local copy until the store receives it here.
    store_.finishAdded(*annotation);
}

// The store deletes whatever is selected, so the annotation has to be selected first.
void ToolController::deleteAnnotation(const AnnotationID& id) {
    const auto selected = store_.selectedAnnotation();
    if (!selected || selected->id != id) store_.select(id);
    store_.deleteSelectedAnnotation();
}

void ToolController::cancel() {
    const Gesture gesture = gesture_;
    if (const auto* creating = gesture.as<Gesture::Creating>()) {
        // Checked first because deletion acts on the selection and must not run for an id that is
        // already gone.
        if (store_.annotations()[creating->id]) deleteAnnotation(creating->id);
    } else if (const auto* moving = gesture.as<Gesture::Moving>()) {
        // The copy of a duplicating drag goes with the move, and so does its entry.
        store_.cancelDrag(moving->before,
                          moving->duplicateOf ? std::optional(ChangeKind::duplicate) : std::nullopt);
        // begin() left the copy selected, so once it is gone the selection goes back to the
        // annotation that was pressed.
        if (moving->duplicateOf) store_.select(*moving->duplicateOf);
    } else if (const auto* resizing = gesture.as<Gesture::Resizing>()) {
        store_.cancelDrag(resizing->before);
    }
    setGesture({});
    freehandPoints_.clear();
}

} // namespace kp
