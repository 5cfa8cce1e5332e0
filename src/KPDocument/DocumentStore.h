#pragma once

#include "KPAnnotations/Annotation.h"
#include "KPDocument/ShotDocument.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace kp {

// The one document of an editor window and its undo history; every change to the document goes
// through here. Each tracked field has its own change signal, and a write that leaves the field
// equal emits nothing. Main thread only.
class DocumentStore final : public QObject {
    Q_OBJECT

public:
    DocumentStore(RasterImage image, bool measurementUnavailable, QObject* parent = nullptr);
    explicit DocumentStore(ShotDocument document, QObject* parent = nullptr);
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    [[nodiscard]] const ShotDocument& document() const { return document_; }
    [[nodiscard]] std::int64_t revision() const { return revision_; }
    // The replayed image with the backdrop drawn around it; cached until the raster steps or the
    // backdrop change.
    [[nodiscard]] RasterImage raster() const;
    [[nodiscard]] ImageSize size() const { return raster().size(); }
    [[nodiscard]] PixelScale pixelScale() const { return raster().pixelScale(); }
    [[nodiscard]] const OrderedAnnotations& annotations() const { return document_.annotations; }
    // None when no id is selected or its annotation is gone.
    [[nodiscard]] std::optional<Annotation> selectedAnnotation() const;
    [[nodiscard]] bool canUndo() const { return undoStack_.canUndo(); }
    [[nodiscard]] bool canRedo() const { return undoStack_.canRedo(); }
    [[nodiscard]] std::optional<QString> undoName() const { return undoStack_.undoName(); }
    [[nodiscard]] std::optional<QString> redoName() const { return undoStack_.redoName(); }

    // Selection: never recorded. A rectangle without area clears it.
    void setSelection(std::optional<ImageRect> rect);
    // Brings the annotation to the front; raises the revision always.
    void select(std::optional<AnnotationID> id);

    // Drags: take a snapshot when the gesture begins, preview each intermediate state, and commit
    // once at the end; only the commit records, and only when something differs.
    [[nodiscard]] DocumentSnapshot snapshot() const { return DocumentSnapshot(document_); }
    void previewUpdate(const Annotation& annotation);
    void commitDrag(ChangeKind kind, const QString& name, const DocumentSnapshot& from);
    // Abandons a drag: the raster steps, annotations and backdrop go back to `from` and nothing is
    // recorded. `withdrawing` is the kind of an entry the gesture itself recorded on its way (the copy
    // made by a duplicating drag); when that is the newest entry and it starts from `from`, it leaves the
    // history, so that the history describes the document again. The selected annotation stays
    // selected while it exists.
    void cancelDrag(const DocumentSnapshot& from, std::optional<ChangeKind> withdrawing = std::nullopt);

    void undo();
    void redo();

    // Named operations, each one undo entry when it changes something.
    // Measured in pixels of raster(); under a backdrop the margin is cut away first.
    void crop(const ImageRect& rect);
    void cropToSelection();
    void resetCrop();
    // The size of the image without the backdrop's margin.
    void resize(const ImageSize& size);
    void downscaleToOneX();
    void append(const RasterImage& image, AppendEdge edge);
    void setBackdrop(std::optional<Backdrop> backdrop);
    void add(const AnyAnnotationBody& body, const AnnotationStyle& style);
    void update(const Annotation& annotation, const QString& name);
    // Completes an annotation the newest entry added (a text typed once it was placed): the change joins
    // that entry, so that one undo takes the annotation away whole, as it was before it was placed. When
    // the newest entry is not that addition, the change is an update(annotation, name).
    void completeAdded(const Annotation& annotation, const QString& name);
    // Ends the drawing of an annotation the newest entry added and previews shaped since: that entry now
    // adds it as it is, so that a redo brings back the shape as drawn. When the newest entry is not that
    // addition, the annotation is only previewed.
    void finishAdded(const Annotation& annotation);
    // Takes back an annotation the newest entry added (a text left empty): that entry leaves the history
    // with the annotation. When the newest entry is not that addition, the annotation is deleted as
    // deleteSelectedAnnotation() deletes it.
    void withdrawAdded(const AnnotationID& id);
    void deleteSelectedAnnotation();
    void duplicateSelectedAnnotation();
    void restyleSelected(const std::function<void(AnnotationStyle&)>& edit);
    void deleteAllAnnotations();
    // image is the whole document rendered, margin included: the backdrop is baked in and removed.
    void flatten(const RasterImage& image);

signals:
    void documentChanged();
    void undoStackChanged();
    // The composed image is out of date: the raster steps or the backdrop changed.
    void rasterChanged();
    void revisionChanged();

private:
    // Runs change on the document; records one entry and raises the revision when the raster steps,
    // the annotations or the backdrop differ afterwards.
    void apply(ChangeKind kind, const QString& name, const std::function<void(ShotDocument&)>& change);
    // Sets the document and emits the signals of what differs.
    void setDocument(ShotDocument document);
    // Whether the newest entry added the annotation with this id; and that, with the document still as the
    // entry left it.
    [[nodiscard]] bool newestEntryAdds(const AnnotationID& id) const;
    [[nodiscard]] bool newestEntryAdded(const AnnotationID& id) const;
    // Runs change on the document as part of the newest entry, which is dropped when its before state is
    // then the document again.
    void amendNewest(const std::function<void(ShotDocument&)>& change);
    // Pushes one entry and raises the revision, unless before equals after.
    void record(ChangeKind kind, const QString& name, DocumentSnapshot before, DocumentSnapshot after);
    void raiseRevision();
    void restore(const DocumentSnapshot& snapshot);
    // The margin the backdrop draws around the image without it; 0 without a backdrop.
    [[nodiscard]] static ImagePx margin(const std::optional<Backdrop>& backdrop, const ImageSize& inner);

    ShotDocument document_;
    UndoStack undoStack_;
    mutable std::optional<RasterImage> cachedRaster_;
    std::int64_t revision_ = 0;
};

} // namespace kp
