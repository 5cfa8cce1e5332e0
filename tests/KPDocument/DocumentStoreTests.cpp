/*
 * Drives a DocumentStore through its public calls and checks three things after each: the document
 * it holds, its revision number, and the names and number of its undo entries. Most tests start
 * from a solid 100 by 100 image, add boxes and compare snapshots taken before and after. Calls
 * that change nothing must stay silent, drag previews must leave the history alone, and a finished
 * drag must become one entry. SignalCounts is attached after the setup so that a test counts just
 * the signals of the change it examines.
 */
#include "DocumentFixtures.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using test::box;
using test::plainStyle;
using test::SignalCounts;
using test::solidImage;

TEST(DocumentStore, StartsEmptyWithTheCapturedImage) {
    const RasterImage image = solidImage(40, 30);
    DocumentStore store(image, true);
    EXPECT_EQ(store.revision(), 0);
    EXPECT_FALSE(store.canUndo() || store.canRedo());
    EXPECT_TRUE(sameBitmap(store.raster(), image));
    EXPECT_TRUE(store.document().measurementUnavailable);
    EXPECT_EQ(store.size(), ImageSize(40, 30));
}

// The crop comes first so that the image has to be worked out from a step instead of being the
// captured one. A later read must hand back the same bitmap until a step or the backdrop changes.
TEST(DocumentStore, RasterIsCachedUntilStepsOrBackdropChange) {
    DocumentStore store(solidImage(100, 100), false);
    store.crop(ImageRect(10, 10, 50, 50));
    const RasterImage first = store.raster();
    EXPECT_TRUE(sameBitmap(store.raster(), first));
    store.add(box(1, 1), plainStyle());
    EXPECT_TRUE(sameBitmap(store.raster(), first)) << "annotations do not invalidate the image";
    store.setBackdrop(Backdrop::plain);
    EXPECT_FALSE(sameBitmap(store.raster(), first));
    // The crop leaves 50 by 50 and the plain backdrop adds 6 in each direction, giving 56 by 56.
    // The size therefore includes the backdrop, not just the steps.
    EXPECT_EQ(store.size(), ImageSize(56, 56));
    // Reading the image may fill the cache, but that is not a change to the document, so the
    // revision must hold still.
    const std::int64_t revision = store.revision();
    (void)store.raster();
    EXPECT_EQ(store.revision(), revision);
}

TEST(DocumentStore, EqualWritesNotifyNobody) {
    DocumentStore store(solidImage(100, 100), false);
    // This first write is a real change, so it happens before the counters attach; the same
    // rectangle written again must then be silent.
    store.setSelection(ImageRect(1, 1, 5, 5));
    SignalCounts counts(store);
    store.setSelection(ImageRect(1, 1, 5, 5));
    // The fresh id matches nothing in the store, so there is no annotation to replace and no "Edit
    // Text" entry to record.
    store.update(Annotation(AnnotationID(QUuid::createUuid()), ZIndex{1}, plainStyle(), box(0, 0)),
                 "Edit Text");
    // The rectangle covers the whole 100 by 100 image, so once limited to the image it cuts
    // nothing off. With no step recorded, the undo and redo that follow have nothing to act on
    // either.
    store.crop(ImageRect(-10, -10, 500, 500));
    store.undo();
    store.redo();
    // The starting snapshot equals the current state, so this drag has no effect to record.
    store.commitDrag(ChangeKind::move, "Move", store.snapshot());
    EXPECT_EQ(counts.document + counts.undoStack + counts.raster + counts.revision, 0);
}

// Each row gives the expected number of document, undo stack, raster and revision signals. A crop
// changes all four, while adding an annotation leaves the raster alone. A selection rectangle
// changes the document without raising the revision; selecting no annotation again does the
// reverse.
TEST(DocumentStore, AChangeNotifiesOncePerChangedField) {
    struct Case {
        const char* what;
        std::function<void(DocumentStore&)> change;
        int document, undoStack, raster, revision;
    } cases[] = {
        {"crop", [](DocumentStore& s) { s.crop(ImageRect(0, 0, 10, 10)); }, 1, 1, 1, 1},
        {"add", [](DocumentStore& s) { s.add(box(1, 1), plainStyle()); }, 1, 1, 0, 1},
        {"selection", [](DocumentStore& s) { s.setSelection(ImageRect(0, 0, 3, 3)); }, 1, 0, 0, 0},
        {"select none", [](DocumentStore& s) { s.select(std::nullopt); }, 0, 0, 0, 1},
        {"undo", [](DocumentStore& s) { s.undo(); }, 1, 1, 0, 1},
        {"backdrop", [](DocumentStore& s) { s.setBackdrop(Backdrop::dark); }, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        DocumentStore store(solidImage(100, 100), false);
        store.add(box(5, 5), plainStyle());
        // Adding selects the new annotation, so it is deselected here. That makes the "select
        // none" row a repeated write, which leaves the document equal but still raises the
        // revision. The added box also gives the "undo" row an entry to take back.
        store.select(std::nullopt);
        SignalCounts counts(store);
        c.change(store);
        EXPECT_EQ(counts.document, c.document) << c.what;
        EXPECT_EQ(counts.undoStack, c.undoStack) << c.what;
        EXPECT_EQ(counts.raster, c.raster) << c.what;
        EXPECT_EQ(counts.revision, c.revision) << c.what;
    }
}

TEST(DocumentStore, SelectionIsNeverRecorded) {
    DocumentStore store(solidImage(100, 100), false);
    store.setSelection(ImageRect(10.4, 10.6, 20.2, 20.2));
    EXPECT_EQ(store.document().selection, ImageRect(10.4, 10.6, 20.2, 20.2)) << "stored unchanged";
    // A rectangle of zero width is no selection at all: it clears the previous one instead of
    // being stored.
    store.setSelection(ImageRect(10, 10, 0, 5));
    EXPECT_FALSE(store.document().selection);
    EXPECT_EQ(store.revision(), 0);
    EXPECT_FALSE(store.canUndo());
}

// Selecting an annotation moves it to the end of the list, which is the front of the drawing
// order. The order changes without an undo entry, so the newest entry is still the one made by the
// second add.
TEST(DocumentStore, SelectBringsToFrontAndAlwaysRaisesRevision) {
    DocumentStore store(solidImage(100, 100), false);
    store.add(box(1, 1), plainStyle());
    const AnnotationID first = store.annotations().all().front().id;
    store.add(box(2, 2), plainStyle());
    const std::int64_t revision = store.revision();
    store.select(first);
    EXPECT_EQ(store.annotations().all().back().id, first);
    EXPECT_EQ(store.selectedAnnotation()->id, first);
    EXPECT_EQ(store.revision(), revision + 1);
    EXPECT_EQ(store.undoName(), "Add Rectangle") << "no entry of its own";

    // An id that is not in the document is stored as given, but looking up the annotation for it
    // yields nothing, and the order stays untouched. Callers must therefore be ready for a
    // selected id without an annotation.
    const AnnotationID gone(QUuid::createUuid());
    const OrderedAnnotations annotations = store.annotations();
    store.select(gone);
    EXPECT_EQ(store.document().selectedAnnotation, gone);
    EXPECT_FALSE(store.selectedAnnotation());
    EXPECT_EQ(store.annotations(), annotations);
    store.select(std::nullopt);
    EXPECT_FALSE(store.document().selectedAnnotation);
    // Three calls to select, for a known id, an unknown id and none, raise the revision by three.
    EXPECT_EQ(store.revision(), revision + 3);
}

TEST(DocumentStore, ADragRecordsOneEntryAndPreviewsNone) {
    DocumentStore store(solidImage(100, 100), false);
    store.add(box(1, 1), plainStyle());
    const Annotation start = store.annotations().all().front();
    // The caller keeps the state from before the drag, because the previews overwrite the document
    // and the entry needs this snapshot as its "before" side.
    const DocumentSnapshot from = store.snapshot();
    const std::int64_t revision = store.revision();
    Annotation moved = start;
    for (int step = 1; step <= 5; ++step) {
        // Each step moves the original body, not the previous preview, so the offsets do not add
        // up: after step 5 the box is 5 to the right, not 1+2+3+4+5 = 15.
        moved.body = start.body.translated({double(step), 0});
        store.previewUpdate(moved);
    }
    EXPECT_EQ(store.revision(), revision + 5);
    EXPECT_EQ(store.undoName(), "Add Rectangle");
    store.commitDrag(ChangeKind::move, "Move", from);
    // Five previews and the commit make six revisions, but just one undo entry.
    EXPECT_EQ(store.revision(), revision + 6);
    EXPECT_EQ(store.undoName(), "Move");
    store.undo();
    // The box was selected when the snapshot was taken and undo clears that, yet the two compare
    // equal: a snapshot's equality does not depend on the selection.
    EXPECT_EQ(store.snapshot(), from);

    // A drag that ends where it began leaves nothing.
    store.redo();
    const DocumentSnapshot again = store.snapshot();
    // The previews go to the original place and back again, so the commit sees a state equal to
    // its start. The single undo below then reaches the state before the first drag, which shows
    // that no second "Move" entry lies on top.
    store.previewUpdate(Annotation(moved.id, moved.z, moved.style, start.body));
    store.previewUpdate(moved);
    store.commitDrag(ChangeKind::move, "Move", again);
    EXPECT_EQ(store.undoName(), "Move");
    EXPECT_FALSE(store.canRedo());
    store.undo();
    EXPECT_EQ(store.snapshot(), from);
}

TEST(DocumentStore, ACancelledDragPutsTheDocumentBackAndRecordsNothing) {
    DocumentStore store(solidImage(100, 100), false);
    store.add(box(1, 1), plainStyle());
    const AnnotationID id = store.selectedAnnotation()->id;
    const DocumentSnapshot from = store.snapshot();

    Annotation moved = *store.selectedAnnotation();
    moved.body = moved.body.translated({30, 0});
    store.previewUpdate(moved);
    const std::int64_t revision = store.revision();
    // Cancelling is itself a visible change and raises the revision once. The selection survives
    // because the selected annotation still exists in the restored state.
    store.cancelDrag(from);
    EXPECT_EQ(store.snapshot(), from);
    EXPECT_EQ(store.undoName(), "Add Rectangle");
    EXPECT_EQ(store.document().selectedAnnotation, id);
    EXPECT_EQ(store.revision(), revision + 1);

    // An entry the drag made on its way leaves with it, but only when the caller gives its kind.
    store.duplicateSelectedAnnotation();
    // The newest entry is a duplicate, not a move, so the kinds do not match and the entry stays.
    // The next call names the right kind and removes it, without making it available to redo.
    store.cancelDrag(from, ChangeKind::move);
    EXPECT_EQ(store.undoName(), "Duplicate");
    store.cancelDrag(from, ChangeKind::duplicate);
    EXPECT_EQ(store.undoName(), "Add Rectangle");
    EXPECT_FALSE(store.canRedo());
    EXPECT_EQ(store.annotations().count(), 1u);
    EXPECT_FALSE(store.document().selectedAnnotation) << "the copy was selected and is gone";
}

// A text is placed empty and then typed: the two make one entry, so that undo never shows the empty text.
TEST(DocumentStore, CompletingAnAddedAnnotationJoinsTheEntryThatAddedIt) {
    DocumentStore store(solidImage(100, 100), false);
    const DocumentSnapshot start = store.snapshot();
    store.add(box(10, 10), plainStyle());
    Annotation added = *store.selectedAnnotation();
    added.body = box(20, 20);
    // The finished body replaces the result of the existing "Add Rectangle" entry, so the name
    // "Edit" goes unused here.
    store.completeAdded(added, "Edit");
    EXPECT_EQ(store.undoName(), QStringLiteral("Add Rectangle"));
    const DocumentSnapshot completed = store.snapshot();

    // Taken back, an added annotation leaves no entry at all.
    store.add(box(30, 30), plainStyle());
    const AnnotationID withdrawn = store.selectedAnnotation()->id;
    store.withdrawAdded(withdrawn);
    EXPECT_EQ(store.snapshot(), completed);
    EXPECT_FALSE(store.selectedAnnotation());

    // One undo leads from the completed box to the empty start. Had the withdrawn box left an
    // entry, this undo would have taken back that one instead.
    store.undo();
    EXPECT_EQ(store.snapshot(), start);
    EXPECT_FALSE(store.canUndo());
    store.redo();
    EXPECT_EQ(store.snapshot(), completed);
    // An empty redo list shows that the withdrawn box was not kept there either.
    EXPECT_FALSE(store.canRedo());

    // Once another change came after the addition, completing is an edit and taking back a deletion.
    store.add(box(40, 40), plainStyle());
    Annotation later = *store.selectedAnnotation();
    // This second add makes the entry for the first box no longer the newest, so neither call
    // below can fold its change into it.
    store.add(box(50, 50), plainStyle());
    later.body = box(45, 45);
    store.completeAdded(later, "Edit");
    EXPECT_EQ(store.undoName(), QStringLiteral("Edit"));
    store.withdrawAdded(later.id);
    EXPECT_EQ(store.undoName(), QStringLiteral("Delete"));
    EXPECT_FALSE(store.annotations()[later.id]);
}

TEST(DocumentStore, UndoAndRedoClearBothSelections) {
    DocumentStore store(solidImage(100, 100), false);
    store.add(box(1, 1), plainStyle());
    const std::int64_t revision = store.revision();
    // A selection rectangle does not raise the revision, so the increase by one further down
    // belongs to the undo alone.
    store.setSelection(ImageRect(0, 0, 5, 5));
    store.undo();
    EXPECT_TRUE(store.annotations().isEmpty());
    EXPECT_FALSE(store.document().selection || store.document().selectedAnnotation);
    EXPECT_EQ(store.revision(), revision + 1);
    store.redo();
    EXPECT_EQ(store.annotations().count(), 1u);
    EXPECT_FALSE(store.document().selectedAnnotation) << "redo clears what the change selected";
    EXPECT_EQ(store.revision(), revision + 2);
    // With nothing left to redo, the call must not raise the revision.
    store.redo();
    EXPECT_EQ(store.revision(), revision + 2);
}

TEST(DocumentStore, HistoryHoldsTheLastFiftyChanges) {
    DocumentStore store(solidImage(100, 100), false);
    for (int i = 0; i < 60; ++i)
        store.add(box(i, i), plainStyle());
    int undone = 0;
    while (store.canUndo()) {
        store.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 50);
    // Of 60 additions the oldest 10 have dropped out of the history, so undoing the other 50
    // leaves those 10 boxes in the document for good.
    EXPECT_EQ(store.annotations().count(), 10u);
    const std::int64_t revision = store.revision();
    store.undo();
    EXPECT_EQ(store.revision(), revision);
}

} // namespace
} // namespace kp
