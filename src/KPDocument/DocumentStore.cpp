/*
 * Holds the document by value and changes it by editing a copy, which setDocument() compares with
 * the current one so that only real differences are stored and signalled. Recorded edits reach
 * record() either in one go through apply() or at the end of a drag through commitDrag(); undo()
 * and redo() take a snapshot off the stack and hand it to restore(). The composed image is filled
 * in when first asked for and dropped as soon as the raster steps or the backdrop differ.
 */
#include "KPDocument/DocumentStore.h"

namespace kp {

DocumentStore::DocumentStore(RasterImage image, bool measurementUnavailable, QObject* parent)
    : DocumentStore(ShotDocument(std::move(image), ShotDocument::Clock::now(), measurementUnavailable),
                    parent) {}

DocumentStore::DocumentStore(ShotDocument document, QObject* parent)
    : QObject(parent), document_(std::move(document)) {}

RasterImage DocumentStore::raster() const {
    // Filling the cache is no change of the document: nobody is told.
    if (!cachedRaster_) cachedRaster_ = document_.render();
    return *cachedRaster_;
}

std::optional<Annotation> DocumentStore::selectedAnnotation() const {
    if (!document_.selectedAnnotation) return std::nullopt;
    return document_.annotations[*document_.selectedAnnotation];
}

// origin, capturedAt and measurementUnavailable are not compared, so a document that differs only
// in those is discarded without a signal.
void DocumentStore::setDocument(ShotDocument document) {
    const bool rasterDiffers =
        document.rasterOps != document_.rasterOps || document.backdrop != document_.backdrop;
    const bool differs = rasterDiffers || document.annotations != document_.annotations ||
                         document.selectedAnnotation != document_.selectedAnnotation ||
                         document.selection != document_.selection;
    if (!differs) return;
    document_ = std::move(document);
    // Dropped before anyone is told, so that a listener reading raster() gets the new image.
    if (rasterDiffers) cachedRaster_.reset();
    emit documentChanged();
    if (rasterDiffers) emit rasterChanged();
}

void DocumentStore::record(ChangeKind kind, const QString& name, DocumentSnapshot before,
                           DocumentSnapshot after) {
    if (before == after) return;
    undoStack_.push(name, std::move(before), std::move(after), kind);
    emit undoStackChanged();
    raiseRevision();
}

void DocumentStore::raiseRevision() {
    ++revision_;
    emit revisionChanged();
}

void DocumentStore::setSelection(std::optional<ImageRect> rect) {
    ShotDocument next = document_;
    next.selection = rect && rect->width() > 0.0 && rect->height() > 0.0 ? rect : std::nullopt;
    setDocument(std::move(next));
}

void DocumentStore::select(std::optional<AnnotationID> id) {
    ShotDocument next = document_;
    next.selectedAnnotation = id;
    // The new order is written without a history entry of its own; snapshots taken from now on
    // carry it.
    if (id) next.annotations.bringToFront(*id);
    setDocument(std::move(next));
    raiseRevision();
}

void DocumentStore::previewUpdate(const Annotation& annotation) {
    ShotDocument next = document_;
    next.annotations.update(annotation);
    setDocument(std::move(next));
    raiseRevision();
}

void DocumentStore::commitDrag(ChangeKind kind, const QString& name, const DocumentSnapshot& from) {
    record(kind, name, from, snapshot());
}

void DocumentStore::cancelDrag(const DocumentSnapshot& from, std::optional<ChangeKind> withdrawing) {
    if (withdrawing && undoStack_.withdraw(*withdrawing, from)) emit undoStackChanged();
    ShotDocument next = document_;
    next.rasterOps = from.rasterOps;
    next.annotations = from.annotations;
    next.backdrop = from.backdrop;
    // An annotation made during the gesture is missing from `from`, and its id would otherwise
    // stay selected with nothing behind it.
    if (next.selectedAnnotation && !next.annotations[*next.selectedAnnotation])
        next.selectedAnnotation.reset();
    setDocument(std::move(next));
    raiseRevision();
}

void DocumentStore::apply(ChangeKind kind, const QString& name,
                          const std::function<void(ShotDocument&)>& change) {
    DocumentSnapshot before = snapshot();
    ShotDocument next = document_;
    change(next);
    setDocument(std::move(next));
    // documentChanged has gone out by now, so a directly connected listener of it still saw the
    // history without this entry; undoStackChanged follows from here.
    record(kind, name, std::move(before), snapshot());
}

void DocumentStore::restore(const DocumentSnapshot& snapshot) {
    ShotDocument next = document_;
    next.rasterOps = snapshot.rasterOps;
    next.annotations = snapshot.annotations;
    next.backdrop = snapshot.backdrop;
    // A snapshot holds neither kind of selection, and the present ones may refer to pixels or
    // annotations that the restored state does not have.
    next.selection.reset();
    next.selectedAnnotation.reset();
    setDocument(std::move(next));
    raiseRevision();
}

void DocumentStore::undo() {
    auto snapshot = undoStack_.undo();
    if (!snapshot) return;
    // The entry has already changed lists, so canUndo() and canRedo() are current for listeners,
    // while document() stays the old one until restore() runs.
    emit undoStackChanged();
    restore(*snapshot);
}

void DocumentStore::redo() {
    auto snapshot = undoStack_.redo();
    if (!snapshot) return;
    emit undoStackChanged();
    restore(*snapshot);
}

ImagePx DocumentStore::margin(const std::optional<Backdrop>& backdrop, const ImageSize& inner) {
    return backdrop ? backdrop->padding(inner) : ImagePx(0);
}

} // namespace kp
