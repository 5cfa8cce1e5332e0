/*
 * Turns editing commands into changes of the document, which apply receives with a kind and a
 * name. Image edits add or remove steps in rasterOps and leave the origin alone. Annotations are
 * placed in pixels of the composed image, margin included, so an edit that moves the content or
 * changes the margin works out a shift first and passes it to translateAll. The methods for a just
 * added annotation can instead rewrite the newest undo entry through amendNewest.
 */
#include "KPDocument/Compositor.h"
#include "KPDocument/DocumentStore.h"

#include "KPAnnotations/AnnotationKind.h"

#include <QUuid>

namespace kp {

namespace {

void translateAll(OrderedAnnotations& annotations, ImageVector v) {
    if (v == ImageVector::zero) return;
    std::vector<Annotation> moved = annotations.all();
    for (Annotation& a : moved)
        a.body = a.body.translated(v);
    // A translation keeps the drawing order as it is.
    annotations = OrderedAnnotations::inStoredOrder(std::move(moved));
}

// The margin is the same on each side, so a change of it moves the content equally right and down.
ImageVector diagonal(ImagePx d) {
    return {d, d};
}

// A per-axis scale and offset mapping pixels of one replayed image onto another.
struct AxisMap {
    // Maps x to sx * x + ox, and y likewise; the defaults leave a point where it is.
    double sx = 1, sy = 1, ox = 0, oy = 0;

    // Applies this map first and next second. Scale 2 with offset 3, then scale 0.5 with offset 1,
    // gives scale 1 and offset 3 * 0.5 + 1 = 2.5.
    [[nodiscard]] AxisMap then(const AxisMap& next) const {
        return {sx * next.sx, sy * next.sy, ox * next.sx + next.ox, oy * next.sy + next.oy};
    }
    [[nodiscard]] static AxisMap scaling(const ImageSize& from, const ImageSize& to) {
        return {to.width.value / from.width.value, to.height.value / from.height.value, 0, 0};
    }
    [[nodiscard]] static AxisMap shift(ImageVector v) { return {1, 1, v.dx.value, v.dy.value}; }
};

// Where the top-left pixel of the image replayed with every step lands in the image replayed without
// its crops: both are replayed side by side, composing how each step moves the content.
ImageVector uncroppedOffset(const ShotDocument& document) {
    RasterImage full = document.origin;
    RasterImage uncropped = document.origin;
    // Both replays start from the same image, so the map starts as the identity. After each step
    // it again takes a pixel of full to its place in uncropped.
    AxisMap fullToUncropped;
    for (const RasterOp& op : document.rasterOps) {
        if (const auto* crop = op.as<RasterOp::Crop>()) {
            const ImageRect kept =
                crop->rect.intersection(full.bounds()).integralOutward().intersection(full.bounds());
            if (auto next = op.applied(full)) {
                // A pixel of the cropped image first goes back to its place in the old full image,
                // then through the map so far. Crops at x 100 and then at x 40 add up to 140. The
                // uncropped image skips this step.
                fullToUncropped = AxisMap::shift({kept.minX(), kept.minY()}).then(fullToUncropped);
                full = std::move(*next);
            }
            continue;
        }
        if (op.as<RasterOp::Flatten>()) {
            // The flattened picture replaces both images, so they coincide again and earlier crops
            // no longer count.
            full = uncropped = *op.applied(full);
            fullToUncropped = {};
            continue;
        }
        const auto* append = op.as<RasterOp::Append>();
        AxisMap intoOldFull;
        AxisMap fromOldUncropped;
        if (auto next = op.applied(full)) {
            // This map runs backwards, from the new full image into the old one, hence the negated
            // offset and the swapped sizes.
            intoOldFull =
                append
                    ? AxisMap::shift(-Compositor::baseOffset(append->image.size(), full.size(), append->edge))
                    : AxisMap::scaling(next->size(), full.size());
            full = std::move(*next);
        }
        if (auto next = op.applied(uncropped)) {
            fromOldUncropped = append ? AxisMap::shift(Compositor::baseOffset(append->image.size(),
                                                                              uncropped.size(), append->edge))
                                      : AxisMap::scaling(uncropped.size(), next->size());
            uncropped = std::move(*next);
        }
        // Goes from new full to old full, to old uncropped, to new uncropped. Take an image 400
        // wide, cropped to 200 at x 100 and then resized to 100 wide: its left edge goes 0, 0,
        // 100, and then 25, as the uncropped image shrank to a quarter.
        fullToUncropped = intoOldFull.then(fullToUncropped).then(fromOldUncropped);
    }
    return {fullToUncropped.ox, fullToUncropped.oy};
}

} // namespace

void DocumentStore::crop(const ImageRect& rect) {
    // Annotations and the rectangle are in pixels of the composed image; the step crops the image
    // inside the backdrop's margin.
    const RasterImage inner = document_.rasterOnly();
    const ImagePx before = margin(document_.backdrop, inner.size());
    // Taking off the margin gives pixels of the inner image, and rounding outward keeps partly
    // covered ones. With a margin of 30, a span from 40.5 to 130.2 becomes 10.5 to 100.2 and then
    // 10 to 101.
    const ImageRect kept = rect.offsetBy(-diagonal(before)).intersection(inner.bounds()).integralOutward();
    // Written as a negated comparison so that NaN is turned away along with a rectangle that
    // misses the image.
    if (!(kept.width() > 0.0) || !(kept.height() > 0.0)) return;
    if (kept == inner.bounds()) return;
    // The margin follows the shorter side, so the crop can change it.
    const ImagePx after = margin(document_.backdrop, kept.size);
    apply(ChangeKind::crop, "Crop", [&](ShotDocument& document) {
        document.rasterOps.emplace_back(RasterOp::Crop{kept});
        document.selection.reset();
        // With a margin going from 30 to 20 and a crop starting at x 10, content at 40 lands at
        // 20, so the annotations move by (20 - 30) - 10 = -20.
        translateAll(document.annotations, diagonal(after - before) - ImageVector(kept.minX(), kept.minY()));
    });
}

void DocumentStore::cropToSelection() {
    if (!document_.selection) return;
    // Passed by reference into the document, but crop works out its own rectangle before the
    // change resets the selection.
    crop(*document_.selection);
}

void DocumentStore::resetCrop() {
    if (!document_.isCropped()) return;
    // The offset and the old margin must be taken while the crop steps are still in the list.
    const ImageVector offset = uncroppedOffset(document_);
    const ImagePx before = margin(document_.backdrop, document_.rasterOnly().size());
    apply(ChangeKind::resetCrop, "Reset Crop", [&](ShotDocument& document) {
        std::erase_if(document.rasterOps,
                      [](const RasterOp& op) { return op.as<RasterOp::Crop>() != nullptr; });
        document.selection.reset();
        // Measured after the erase, since the remaining steps now replay on the uncropped image
        // and can give another size.
        const ImagePx after = margin(document.backdrop, document.rasterOnly().size());
        translateAll(document.annotations, offset + diagonal(after - before));
    });
}

void DocumentStore::resize(const ImageSize& size) {
    if (!(size.width > 0.0) || !(size.height > 0.0)) return;
    if (size == document_.rasterOnly().size()) return;
    apply(ChangeKind::resize, "Resize",
          [&](ShotDocument& document) { document.rasterOps.emplace_back(RasterOp::Resize{size}); });
}

void DocumentStore::downscaleToOneX() {
    if (!(raster().pixelScale().value() > 1.0)) return;
    apply(ChangeKind::downscale, "Downscale to 1\u00d7",
          [](ShotDocument& document) { document.rasterOps.emplace_back(RasterOp::DownscaleToOneX{}); });
}

void DocumentStore::append(const RasterImage& image, AppendEdge edge) {
    const RasterImage base = document_.rasterOnly();
    // A narrower base is centred under a wider capture, and a backdrop's margin follows the new size:
    // the annotations move with the base.
    ImageVector shift;
    // Joined here to learn the new size, which the new margin depends on.
    if (auto joined = Compositor::append(image, base, edge)) {
        // A base 100 wide under a capture 300 wide moves right by 100; if the margin also grows
        // from 6 to 18, the shift is 112 across and 12 down.
        shift =
            Compositor::baseOffset(image.size(), base.size(), edge) +
            diagonal(margin(document_.backdrop, joined->size()) - margin(document_.backdrop, base.size()));
    }
    apply(ChangeKind::addCapture, "Add Capture", [&](ShotDocument& document) {
        document.rasterOps.emplace_back(RasterOp::Append{image, edge});
        document.selection.reset();
        translateAll(document.annotations, shift);
    });
}

void DocumentStore::setBackdrop(std::optional<Backdrop> backdrop) {
    const ImageSize inner = document_.rasterOnly().size();
    // Negative when the margin shrinks, which moves the annotations up and left with the content.
    const ImagePx d = margin(backdrop, inner) - margin(document_.backdrop, inner);
    apply(ChangeKind::setBackdrop, backdrop ? "Backdrop" : "Remove Backdrop", [&](ShotDocument& document) {
        document.backdrop = backdrop;
        translateAll(document.annotations, diagonal(d));
    });
}

namespace {

AnnotationID newAnnotationID() {
    return AnnotationID(QUuid::createUuid());
}

} // namespace

void DocumentStore::add(const AnyAnnotationBody& body, const AnnotationStyle& style) {
    const Annotation annotation(newAnnotationID(), ZIndex{0}, style, body);
    const std::string_view kind = label(body.kind());
    // A string_view need not end in a null character, so its length is passed along.
    apply(ChangeKind::add, "Add " + QString::fromUtf8(kind.data(), qsizetype(kind.size())),
          [&](ShotDocument& document) {
              document.annotations.append(annotation);
              document.selectedAnnotation = annotation.id;
          });
}

void DocumentStore::update(const Annotation& annotation, const QString& name) {
    apply(ChangeKind::edit, name, [&](ShotDocument& document) { document.annotations.update(annotation); });
}

bool DocumentStore::newestEntryAdds(const AnnotationID& id) const {
    // Guards the call to back(), which is undefined on an empty stack.
    if (undoStack_.undoStack.empty()) return false;
    const UndoStack::Entry& newest = undoStack_.undoStack.back();
    return !newest.before.annotations[id] && newest.after.annotations[id];
}

bool DocumentStore::newestEntryAdded(const AnnotationID& id) const {
    // Stricter than newestEntryAdds: the document must also still equal the state the entry
    // recorded, so nothing may have changed since.
    return newestEntryAdds(id) && undoStack_.undoStack.back().after == snapshot();
}

// Needs a non-empty undo stack; the callers make sure of it by testing the newest entry first.
void DocumentStore::amendNewest(const std::function<void(ShotDocument&)>& change) {
    ShotDocument next = document_;
    change(next);
    setDocument(std::move(next));
    UndoStack::Entry& newest = undoStack_.undoStack.back();
    // Recorded again from the changed document, so that redo brings back the amended state and
    // newestEntryAdded can still match.
    newest.after = snapshot();
    // An entry that no longer changes anything is dropped, as can happen when withdrawAdded takes
    // the annotation out again.
    if (newest.after == newest.before) undoStack_.undoStack.pop_back();
    emit undoStackChanged();
    raiseRevision();
}

// Folds the edit into the entry that added the annotation, so a single undo takes both back. If
// something else happened in between, the edit goes through update under its own name.
void DocumentStore::completeAdded(const Annotation& annotation, const QString& name) {
    if (!newestEntryAdded(annotation.id)) {
        update(annotation, name);
        return;
    }
    amendNewest([&](ShotDocument& document) { document.annotations.update(annotation); });
}

void DocumentStore::finishAdded(const Annotation& annotation) {
    // The previews moved the document on from the entry's `after`, so the entry is known by what it did.
    if (!newestEntryAdds(annotation.id) || undoStack_.undoStack.back().kind != ChangeKind::add) {
        previewUpdate(annotation);
        return;
    }
    amendNewest([&](ShotDocument& document) { document.annotations.update(annotation); });
}

void DocumentStore::withdrawAdded(const AnnotationID& id) {
    if (!newestEntryAdded(id)) {
        // deleteSelectedAnnotation works on the selection, so the annotation must be selected
        // first.
        select(id);
        deleteSelectedAnnotation();
        return;
    }
    amendNewest([&](ShotDocument& document) {
        document.annotations.remove(id);
        if (document.selectedAnnotation == id) document.selectedAnnotation.reset();
    });
}

void DocumentStore::deleteSelectedAnnotation() {
    if (!document_.selectedAnnotation) return;
    apply(ChangeKind::remove, "Delete", [](ShotDocument& document) {
        // The ID is read from the selection, so the removal must come before the reset.
        document.annotations.remove(*document.selectedAnnotation);
        document.selectedAnnotation.reset();
    });
}

void DocumentStore::duplicateSelectedAnnotation() {
    const auto selected = selectedAnnotation();
    if (!selected) return;
    // The copy gets its own ID and sits 16 pixels right and down, so it does not cover the one it
    // came from.
    const Annotation copy(newAnnotationID(), ZIndex{0}, selected->style, selected->body.translated({16, 16}));
    apply(ChangeKind::duplicate, "Duplicate", [&](ShotDocument& document) {
        document.annotations.append(copy);
        document.selectedAnnotation = copy.id;
    });
}

void DocumentStore::restyleSelected(const std::function<void(AnnotationStyle&)>& edit) {
    auto selected = selectedAnnotation();
    if (!selected) return;
    // The style is edited before apply is called; the change then puts the finished annotation in
    // place.
    edit(selected->style);
    apply(ChangeKind::restyle, "Change style",
          [&](ShotDocument& document) { document.annotations.update(*selected); });
}

void DocumentStore::deleteAllAnnotations() {
    if (document_.annotations.isEmpty()) return;
    apply(ChangeKind::removeAll, "Delete All", [](ShotDocument& document) {
        document.annotations = {};
        document.selectedAnnotation.reset();
    });
}

// The image must be the composed picture with the annotations drawn in, since the list is emptied
// here and they remain visible only as its pixels.
void DocumentStore::flatten(const RasterImage& image) {
    if (document_.annotations.isEmpty()) return;
    apply(ChangeKind::flatten, "Flatten", [&](ShotDocument& document) {
        document.rasterOps.emplace_back(RasterOp::Flatten{image});
        document.annotations = {};
        document.selectedAnnotation.reset();
        // The image already carries the margin; keeping the backdrop would draw a second one.
        document.backdrop.reset();
    });
}

} // namespace kp
