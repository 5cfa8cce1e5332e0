/*
 * Runs the editing operations of a document store and checks what each leaves behind: the raster
 * steps, the place of the annotations, the selection and the undo entry. Two tables share one
 * prepared store, one for operations that must record exactly one entry and one for calls that
 * must record nothing. The remaining tests follow a box through crops, joins and backdrops with
 * positions worked out by hand, because annotations have to stay on the content they mark when the
 * image around them changes.
 */
#include "DocumentFixtures.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using test::box;
using test::firstBox;
using test::plainStyle;
using test::solidImage;

using Prepare = std::function<void(DocumentStore&)>;
using Operation = std::function<void(DocumentStore&)>;

// A 2x capture of 200 x 100 with one selected box and a selection rectangle.
std::unique_ptr<DocumentStore> preparedStore(const Prepare& setup = {}) {
    auto store = std::make_unique<DocumentStore>(solidImage(200, 100, Qt::red, 2), false);
    store->add(box(50, 40), plainStyle());
    store->setSelection(ImageRect(10, 10, 30, 20));
    // The setup runs last, so it finds the box selected and the rectangle set and can change
    // either.
    if (setup) setup(*store);
    return store;
}

TEST(DocumentOperations, EachRecordsOneNamedEntryThatUndoesAndRedoesExactly) {
    const RasterImage extra = solidImage(300, 50, Qt::blue);
    struct Case {
        QString name;
        Operation operation;
        Prepare setup = {};
    } cases[] = {
        {"Crop", [](DocumentStore& s) { s.crop(ImageRect(5, 5, 100, 50)); }},
        {"Crop", [](DocumentStore& s) { s.cropToSelection(); }},
        {"Reset Crop", [](DocumentStore& s) { s.resetCrop(); },
         [](DocumentStore& s) { s.crop(ImageRect(20, 10, 150, 80)); }},
        {"Resize", [](DocumentStore& s) { s.resize(ImageSize(100, 50)); }},
        {"Downscale to 1\u00d7", [](DocumentStore& s) { s.downscaleToOneX(); }},
        {"Add Capture", [&extra](DocumentStore& s) { s.append(extra, AppendEdge::bottom); }},
        {"Backdrop", [](DocumentStore& s) { s.setBackdrop(Backdrop::plain); }},
        {"Remove Backdrop", [](DocumentStore& s) { s.setBackdrop(std::nullopt); },
         [](DocumentStore& s) { s.setBackdrop(Backdrop::dark); }},
        {"Add Arrow",
         [](DocumentStore& s) {
             s.add(ArrowBody({0, 0}, {9, 9}, 0, false), plainStyle());
         }},
        {"Add Blur",
         [](DocumentStore& s) {
             s.add(ConcealBody(ImageRect(0, 0, 9, 9), ConcealMode::pixelate, 8), plainStyle());
         }},
        {"Edit Text",
         [](DocumentStore& s) {
             // The edited copy keeps the id of the original, which is how the store finds the
             // annotation to replace.
             Annotation a = s.annotations().all().front();
             a.body = box(0, 0, 3, 3);
             s.update(a, "Edit Text");
         }},
        {"Delete", [](DocumentStore& s) { s.deleteSelectedAnnotation(); }},
        {"Duplicate", [](DocumentStore& s) { s.duplicateSelectedAnnotation(); }},
        {"Change style",
         [](DocumentStore& s) { s.restyleSelected([](AnnotationStyle& st) { st.strokeWidth = 9; }); }},
        {"Delete All", [](DocumentStore& s) { s.deleteAllAnnotations(); }},
        {"Flatten", [&extra](DocumentStore& s) { s.flatten(extra); }},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh store. A setup may record entries of its own, so the state and
        // the revision to compare with are taken after it.
        auto store = preparedStore(c.setup);
        const DocumentSnapshot before = store->snapshot();
        const std::int64_t revision = store->revision();
        const std::size_t entries = store->document().annotations.count();
        c.operation(*store);
        const DocumentSnapshot after = store->snapshot();
        EXPECT_NE(after, before) << c.name.toStdString();
        EXPECT_EQ(store->undoName(), c.name);
        // One step of the revision means one entry, even for operations that change the raster and
        // move annotations together. Two entries would need two undos, and the single undo below
        // would not get back to the start.
        EXPECT_EQ(store->revision(), revision + 1) << c.name.toStdString();
        store->undo();
        EXPECT_EQ(store->snapshot(), before) << c.name.toStdString();
        EXPECT_EQ(store->document().annotations.count(), entries);
        store->redo();
        EXPECT_EQ(store->snapshot(), after) << c.name.toStdString();
        // The redo used up the one entry that had been undone.
        EXPECT_FALSE(store->canRedo());
    }
}

TEST(DocumentOperations, NothingIsRecordedWhenThePreconditionFails) {
    // A newly made id that no annotation in the store has.
    const AnnotationID gone(QUuid::createUuid());
    struct Case {
        const char* what;
        Operation operation;
        Prepare setup = {};
    } cases[] = {
        {"crop outside", [](DocumentStore& s) { s.crop(ImageRect(500, 500, 10, 10)); }},
        {"crop whole image", [](DocumentStore& s) { s.crop(ImageRect(-5, -5, 300, 300)); }},
        {"crop to no selection", [](DocumentStore& s) { s.cropToSelection(); },
         [](DocumentStore& s) { s.setSelection(std::nullopt); }},
        {"selection outside", [](DocumentStore& s) { s.cropToSelection(); },
         [](DocumentStore& s) { s.setSelection(ImageRect(300, 300, 5, 5)); }},
        {"reset uncropped", [](DocumentStore& s) { s.resetCrop(); }},
        {"resize to zero", [](DocumentStore& s) { s.resize(ImageSize(0, 10)); }},
        {"resize to the same size", [](DocumentStore& s) { s.resize(ImageSize(200, 100)); }},
        {"downscale 1x", [](DocumentStore& s) { s.downscaleToOneX(); },
         [](DocumentStore& s) { s.downscaleToOneX(); }},
        {"same backdrop", [](DocumentStore& s) { s.setBackdrop(Backdrop::plain); },
         [](DocumentStore& s) { s.setBackdrop(Backdrop::plain); }},
        {"no backdrop to remove", [](DocumentStore& s) { s.setBackdrop(std::nullopt); }},
        {"update of a missing id",
         [gone](DocumentStore& s) {
             s.update(Annotation(gone, ZIndex{1}, plainStyle(), box(0, 0)), "Edit Text");
         }},
        {"delete without selection", [](DocumentStore& s) { s.deleteSelectedAnnotation(); },
         [](DocumentStore& s) { s.select(std::nullopt); }},
        {"delete of a gone id", [](DocumentStore& s) { s.deleteSelectedAnnotation(); },
         [gone](DocumentStore& s) { s.select(gone); }},
        {"duplicate of a gone id", [](DocumentStore& s) { s.duplicateSelectedAnnotation(); },
         [gone](DocumentStore& s) { s.select(gone); }},
        {"restyle without selection",
         [](DocumentStore& s) { s.restyleSelected([](AnnotationStyle& st) { st.opacity = 0; }); },
         [](DocumentStore& s) { s.select(std::nullopt); }},
        {"delete all of none", [](DocumentStore& s) { s.deleteAllAnnotations(); },
         [](DocumentStore& s) { s.deleteAllAnnotations(); }},
        {"flatten without annotations", [](DocumentStore& s) { s.flatten(solidImage(5, 5)); },
         [](DocumentStore& s) { s.deleteAllAnnotations(); }},
    };
    // The crop of 300 by 300 from (-5, -5) covers the whole 200 by 100 image and so removes
    // nothing. The 1x case has already been scaled down by its setup, so the operation under test
    // is the second call.
    for (const Case& c : cases) {
        auto store = preparedStore(c.setup);
        const DocumentSnapshot before = store->snapshot();
        const std::int64_t revision = store->revision();
        // The prepared store already has entries, so the name on top must still be the earlier
        // one.
        const auto undoName = store->undoName();
        // A crop that does nothing must also leave the selection rectangle where it was, although
        // a crop that works clears it.
        const auto selection = store->document().selection;
        c.operation(*store);
        EXPECT_EQ(store->snapshot(), before) << c.what;
        EXPECT_EQ(store->revision(), revision) << c.what;
        EXPECT_EQ(store->undoName(), undoName) << c.what;
        EXPECT_EQ(store->document().selection, selection) << c.what;
    }
    // The loop compares the snapshot and the selection rectangle, not the selected annotation, so
    // the cleared id is checked here on its own.
    auto store = preparedStore([gone](DocumentStore& s) { s.select(gone); });
    store->deleteSelectedAnnotation();
    EXPECT_FALSE(store->document().selectedAnnotation) << "the gone id is cleared all the same";
}

TEST(DocumentOperations, CropRoundsTheSelectionOutwardAndClearsIt) {
    DocumentStore store(solidImage(100, 100), false);
    // The edges run from 10.4 to 30.6 across and from 10.6 to 30.8 down. Rounding outward gives 10
    // to 31 both ways, so 21 by 21 pixels, and no pixel that the selection touches is lost.
    store.setSelection(ImageRect(10.4, 10.6, 20.2, 20.2));
    store.cropToSelection();
    ASSERT_EQ(store.document().rasterOps.size(), 1u);
    EXPECT_EQ(store.document().rasterOps[0], RasterOp(RasterOp::Crop{ImageRect(10, 10, 21, 21)}));
    EXPECT_FALSE(store.document().selection);
    EXPECT_EQ(store.size(), ImageSize(21, 21));
}

TEST(DocumentOperations, ResetCropKeepsTheOtherStepsInOrder) {
    DocumentStore store(solidImage(100, 100), false);
    const RasterImage extra = solidImage(100, 20);
    store.crop(ImageRect(0, 0, 50, 50));
    store.append(extra, AppendEdge::bottom);
    store.crop(ImageRect(0, 0, 40, 40));
    // Both crops go, the one before the join and the one after it, while the join itself stays.
    store.resetCrop();
    ASSERT_EQ(store.document().rasterOps.size(), 1u);
    EXPECT_EQ(store.document().rasterOps[0], RasterOp(RasterOp::Append{extra, AppendEdge::bottom}));
    EXPECT_FALSE(store.document().isCropped());
    EXPECT_EQ(store.undoName(), "Reset Crop");
}

TEST(DocumentOperations, AddAndDuplicateSelectTheNewAnnotationOnTop) {
    DocumentStore store(solidImage(100, 100), false);
    store.add(box(1, 1), plainStyle());
    store.add(ArrowBody({0, 0}, {9, 9}, 0, false), plainStyle());
    EXPECT_EQ(store.selectedAnnotation()->kind(), AnnotationKind::arrow);
    EXPECT_EQ(store.annotations().all().back().kind(), AnnotationKind::arrow);
    store.select(store.annotations().all().front().id);
    store.duplicateSelectedAnnotation();
    const Annotation copy = store.annotations().all().back();
    EXPECT_EQ(store.selectedAnnotation()->id, copy.id);
    // The copy is shifted by 16 in both directions, from (1, 1) to (17, 17), so it does not hide
    // the original.
    EXPECT_EQ(copy.body.as<RectangleBody>()->rect, ImageRect(17, 17, 10, 10));
    EXPECT_EQ(store.annotations().count(), 3u);
}

TEST(DocumentOperations, DownscaleHalvesATwoTimesCapture) {
    DocumentStore store(solidImage(200, 100, Qt::red, 2), false);
    store.downscaleToOneX();
    EXPECT_EQ(store.size(), ImageSize(100, 50));
    EXPECT_EQ(store.pixelScale().value(), 1);
}

// The mended faults: annotations stay on the content they mark.

TEST(DocumentOperations, CropMovesAnnotationsWithTheContent) {
    DocumentStore store(solidImage(200, 100), false);
    store.add(box(50, 40), plainStyle());
    store.crop(ImageRect(30, 20, 100, 60));
    // The crop's origin is taken off the position: 50 - 30 = 20 and 40 - 20 = 20.
    EXPECT_EQ(firstBox(store), ImageRect(20, 20, 10, 10));
    store.undo();
    EXPECT_EQ(firstBox(store), ImageRect(50, 40, 10, 10));
}

TEST(DocumentOperations, ResetCropMovesAnnotationsBack) {
    DocumentStore store(solidImage(200, 100), false);
    store.add(box(50, 40), plainStyle());
    store.crop(ImageRect(30, 20, 100, 60));
    store.crop(ImageRect(5, 5, 50, 30));
    // The second crop is measured in the first one's result, so the box moves from 20 to 15. The
    // reset has to give back both shifts, 30 + 5 across and 20 + 5 down.
    EXPECT_EQ(firstBox(store), ImageRect(15, 15, 10, 10));
    store.resetCrop();
    EXPECT_EQ(firstBox(store), ImageRect(50, 40, 10, 10));
}

TEST(DocumentOperations, ResetCropFollowsAJoinBetweenCrops) {
    DocumentStore store(solidImage(200, 100), false);
    store.add(box(150, 40), plainStyle());
    store.crop(ImageRect(100, 0, 100, 100));               // the right half
    store.append(solidImage(200, 10), AppendEdge::bottom); // centres the half: base at x 50
    EXPECT_EQ(firstBox(store), ImageRect(100, 40, 10, 10));
    // Giving back the crop's 100 alone would put the box at 200. The join no longer centres the
    // base once it is 200 wide, so the 50 points of centring must come off as well, which leaves
    // 150.
    store.resetCrop();
    // Uncropped, the base is as wide as the join and stays at x 0.
    EXPECT_EQ(firstBox(store), ImageRect(150, 40, 10, 10));
}

TEST(DocumentOperations, JoinCenteringANarrowerBaseMovesItsAnnotations) {
    DocumentStore store(solidImage(100, 50), false);
    store.add(box(10, 10), plainStyle());
    store.append(solidImage(160, 30), AppendEdge::bottom);
    // The base is 100 wide in a join of 160, so centring moves it by 30 and the box from 10 to 40.
    EXPECT_EQ(firstBox(store), ImageRect(40, 10, 10, 10));
    store.append(solidImage(500, 30), AppendEdge::right);
    // Joined on the right, the base of 80 rows is taller than the added 30, so it stays in place
    // and the box does not move.
    EXPECT_EQ(firstBox(store), ImageRect(40, 10, 10, 10));
    store.undo();
    store.undo();
    EXPECT_EQ(firstBox(store), ImageRect(10, 10, 10, 10));
}

TEST(DocumentOperations, BackdropMovesAnnotationsByTheChangeOfMargin) {
    DocumentStore store(solidImage(1000, 600), false);
    store.add(box(100, 100), plainStyle());
    store.setBackdrop(Backdrop::plain);
    // The margin is 0.06 × 600 = 36. Changing to the dark preset with its margin of 48 must move
    // the box by the difference of 12, not by another 48.
    EXPECT_EQ(firstBox(store), ImageRect(136, 136, 10, 10));
    store.setBackdrop(Backdrop::dark);
    EXPECT_EQ(firstBox(store), ImageRect(148, 148, 10, 10));
    store.setBackdrop(std::nullopt);
    EXPECT_EQ(firstBox(store), ImageRect(100, 100, 10, 10));
    EXPECT_EQ(store.undoName(), "Remove Backdrop");
}

TEST(DocumentOperations, UnderABackdropCropIsMeasuredInsideTheMargin) {
    DocumentStore store(solidImage(1000, 600), false);
    store.add(box(500, 300), plainStyle());
    store.setBackdrop(Backdrop::plain); // margin 36; the box at (536, 336) on the composed image
    store.crop(ImageRect(136, 86, 800, 500));
    ASSERT_EQ(store.document().rasterOps.size(), 1u);
    // The crop was given on the composed image, margin included. The recorded step is relative to
    // the shot: 136 - 36 = 100 and 86 - 36 = 50.
    EXPECT_EQ(store.document().rasterOps[0], RasterOp(RasterOp::Crop{ImageRect(100, 50, 800, 500)}));
    // New margin: round(0.06 * 500) = 30.
    EXPECT_EQ(store.size(), ImageSize(860, 560));
    // The box lay at (500, 300) on the shot. Less the crop's origin and plus the new margin that
    // is 500 - 100 + 30 = 430 and 300 - 50 + 30 = 280.
    EXPECT_EQ(firstBox(store), ImageRect(430, 280, 10, 10));
    store.resetCrop();
    EXPECT_EQ(firstBox(store), ImageRect(536, 336, 10, 10));
    EXPECT_EQ(store.size(), ImageSize(1072, 672));

    // Selecting the whole composed image, margin and all, is no crop.
    store.crop(ImageRect(0, 0, 1072, 672));
    // The name on top is still that of the reset, so the last crop recorded nothing.
    EXPECT_EQ(store.undoName(), "Reset Crop");
}

TEST(DocumentOperations, UnderABackdropResizeComparesTheImageWithoutMargin) {
    DocumentStore store(solidImage(1000, 600), false);
    store.setBackdrop(Backdrop::plain);
    // This is the size of the composed image with its margin, yet it counts as a change because
    // the comparison is with the shot.
    store.resize(ImageSize(1072, 672));
    EXPECT_EQ(store.undoName(), "Resize") << "a different size from the shot's 1000 x 600";
    store.undo();
    store.resize(ImageSize(1000, 600));
    // The shot already has this size, so nothing is recorded and the backdrop's entry is on top
    // again.
    EXPECT_EQ(store.undoName(), "Backdrop");
}

TEST(DocumentOperations, FlattenUnderABackdropDrawsNoSecondMargin) {
    DocumentStore store(solidImage(1000, 600), false);
    store.add(box(100, 100), plainStyle());
    store.setBackdrop(Backdrop::plain);
    // The raster already contains the margin. If the backdrop stayed set after the flatten,
    // another round(0.06 × 672) = 40 would be added on each side and the size would be 1152 by
    // 752.
    const RasterImage rendered = store.raster();
    store.flatten(rendered);
    EXPECT_EQ(store.size(), ImageSize(1072, 672));
    EXPECT_FALSE(store.document().backdrop);
    store.undo();
    EXPECT_EQ(store.document().backdrop, Backdrop::plain);
    EXPECT_EQ(firstBox(store), ImageRect(136, 136, 10, 10));
}

TEST(DocumentOperations, UndoingABackdropRestoresBackdropAndPositions) {
    DocumentStore store(solidImage(1000, 600), false);
    store.add(box(100, 100), plainStyle());
    store.setBackdrop(Backdrop::plain);
    store.undo();
    EXPECT_FALSE(store.document().backdrop);
    // The margin and the shift of the box belong to one entry, so a single undo takes back both
    // and a single redo brings both back.
    EXPECT_EQ(firstBox(store), ImageRect(100, 100, 10, 10));
    EXPECT_EQ(store.size(), ImageSize(1000, 600));
    store.redo();
    EXPECT_EQ(store.document().backdrop, Backdrop::plain);
    EXPECT_EQ(firstBox(store), ImageRect(136, 136, 10, 10));
}

TEST(DocumentOperations, ABackdropOnAShotWithoutAnnotationsCanBeUndone) {
    DocumentStore store(solidImage(1000, 600), false);
    store.setBackdrop(Backdrop::dark);
    EXPECT_EQ(store.undoName(), "Backdrop");
    // With no annotation to move, the change of backdrop alone must still make an entry, and as
    // the store's first it brings the revision to 1.
    EXPECT_EQ(store.revision(), 1);
    store.undo();
    EXPECT_FALSE(store.document().backdrop);
    EXPECT_EQ(store.size(), ImageSize(1000, 600));
}

} // namespace
} // namespace kp
