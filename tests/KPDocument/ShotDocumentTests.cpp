/*
 * Checks the parts beneath the store: how a ShotDocument works out its image by applying its steps
 * in order to the origin, how the Compositor joins two images, when two steps count as equal, and
 * how UndoStack moves entries between its two lists. Sizes and single pixels at the seams show
 * where the joined images land. The stack tests use small snapshots that differ in one crop
 * position, so a returned snapshot reveals which entry it came from.
 */
#include "DocumentFixtures.h"

#include "KPDocument/Compositor.h"
#include "KPDocument/KPDocument.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using test::pixel;
using test::solidImage;

ShotDocument documentOf(RasterImage image) {
    return ShotDocument(std::move(image), ShotDocument::Clock::now(), false);
}

// With no steps, replay returns the captured bitmap itself and not a copy with the same pixels.
TEST(ShotDocument, NewDocumentReplaysToTheVeryOrigin) {
    const ShotDocument document = documentOf(solidImage(30, 20));
    EXPECT_TRUE(sameBitmap(document.rasterOnly(), document.origin));
    EXPECT_TRUE(document.annotations.isEmpty());
    EXPECT_FALSE(document.backdrop || document.selection || document.selectedAnnotation);
    EXPECT_EQ(KPDocument::moduleName, "KPDocument");
}

// The first three steps yield nothing: a crop outside the image, a resize to zero width and an
// image of zero width to append. Each leaves the image as it was, then the crop gives 40 by 30 and
// the last resize 20 by 15.
TEST(ShotDocument, ReplaySkipsStepsThatYieldNothingAndGoesOn) {
    ShotDocument document = documentOf(solidImage(100, 80));
    document.rasterOps = {RasterOp::Crop{ImageRect(500, 500, 10, 10)}, RasterOp::Resize{ImageSize(0, 10)},
                          RasterOp::Append{solidImage(0, 5), AppendEdge::bottom},
                          RasterOp::Crop{ImageRect(10, 10, 40, 30)}, RasterOp::Resize{ImageSize(20, 15)}};
    EXPECT_EQ(document.rasterOnly().size(), ImageSize(20, 15));
    EXPECT_TRUE(document.isCropped());
    document.rasterOps.erase(document.rasterOps.begin());
    // After the first erase the list is resize, append, crop, resize, so index 2 is the remaining
    // crop. With no crop step left, the document no longer counts as cropped, though it still has
    // a resize that works.
    document.rasterOps.erase(document.rasterOps.begin() + 2);
    EXPECT_FALSE(document.isCropped());
}

TEST(ShotDocument, FlattenReplacesEverythingBeforeIt) {
    ShotDocument document = documentOf(solidImage(100, 80, Qt::red, 2));
    // Size, color and scale all differ from the origin, so the result shows that a flatten step
    // takes over the stored image whole, including its scale of 1 in place of 2.
    const RasterImage flat = solidImage(7, 9, Qt::blue, 1);
    document.rasterOps = {RasterOp::Crop{ImageRect(1, 1, 5, 5)}, RasterOp::Flatten{flat}};
    const RasterImage result = document.rasterOnly();
    EXPECT_TRUE(sameBitmap(result, flat));
    EXPECT_EQ(result.pixelScale().value(), 1);
}

TEST(ShotDocument, DownscaleStepHalvesATwoTimesCapture) {
    ShotDocument document = documentOf(solidImage(100, 60, Qt::red, 2));
    document.rasterOps = {RasterOp::DownscaleToOneX{}};
    // At scale 2, 100 by 60 pixels become 50 by 30 at scale 1, so the size in points stays the
    // same.
    EXPECT_EQ(document.rasterOnly().size(), ImageSize(50, 30));
    EXPECT_EQ(document.rasterOnly().pixelScale().value(), 1);
}

// The first argument is the image being added and the second is the base. The widths add up to 100
// + 40 = 140, the height is the larger of 50 and 80, and the result keeps the base's scale of 2.
TEST(Compositor, JoinsAtTheRightTopAligned) {
    const auto joined =
        Compositor::append(solidImage(40, 80, Qt::blue), solidImage(100, 50, Qt::red, 2), AppendEdge::right);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->size(), ImageSize(140, 80));
    EXPECT_EQ(joined->pixelScale().value(), 2);
    // These three pixels are the base's last one, the white filler just below the base, and the
    // first column of the added image in its bottom row.
    EXPECT_EQ(pixel(*joined, 99, 49), QColor(Qt::red));
    EXPECT_EQ(pixel(*joined, 50, 50), QColor(Qt::white));
    EXPECT_EQ(pixel(*joined, 100, 79), QColor(Qt::blue));
}

// The narrower side is shifted by half the difference in width: 40 under 100 starts at (100 - 40)
// / 2 = 30. An odd difference rounds down, so 100 under 101 starts at 0 and the spare column falls
// on the right.
TEST(Compositor, JoinsAtTheBottomCentered) {
    struct Case {
        int baseWidth, imageWidth;
        int baseX, imageX;
    } cases[] = {{100, 40, 0, 30}, {101, 100, 0, 0}, {40, 100, 30, 0}};
    for (const Case& c : cases) {
        const auto joined = Compositor::append(solidImage(c.imageWidth, 80, Qt::blue),
                                               solidImage(c.baseWidth, 50, Qt::red), AppendEdge::bottom);
        ASSERT_TRUE(joined);
        const int width = std::max(c.baseWidth, c.imageWidth);
        EXPECT_EQ(joined->size(), ImageSize(width, 130));
        // Row 50 is the first row below the base, which is 50 high. The column just left of the
        // offset must still be filler, which pins the edge to the exact pixel.
        EXPECT_EQ(pixel(*joined, c.imageX, 50), QColor(Qt::blue)) << c.baseWidth;
        if (c.imageX > 0) {
            EXPECT_EQ(pixel(*joined, c.imageX - 1, 50), QColor(Qt::white));
        }
        EXPECT_EQ(pixel(*joined, c.baseX, 0), QColor(Qt::red)) << c.baseWidth;
        if (c.baseX > 0) {
            EXPECT_EQ(pixel(*joined, c.baseX - 1, 0), QColor(Qt::white));
        }
        // The offset is worked out from the sizes alone and must agree with where the base was
        // drawn, since anything placed on the base has to move by the same amount.
        EXPECT_EQ(Compositor::baseOffset(ImageSize(c.imageWidth, 80), ImageSize(c.baseWidth, 50),
                                         AppendEdge::bottom),
                  ImageVector(c.baseX, 0));
    }
    // Column 100 is the spare one from the odd difference: the added image covers columns 0 to 99,
    // so white shows here.
    EXPECT_EQ(pixel(*Compositor::append(solidImage(100, 5, Qt::blue), solidImage(101, 5), AppendEdge::bottom),
                    100, 5),
              QColor(Qt::white));
}

TEST(Compositor, EmptySideYieldsNothing) {
    EXPECT_FALSE(Compositor::append(solidImage(0, 10), solidImage(10, 10), AppendEdge::bottom));
    EXPECT_FALSE(Compositor::append(solidImage(10, 10), solidImage(10, 0), AppendEdge::right));
}

TEST(RasterOp, ComparesImagesByIdentityNotPixelsOrScale) {
    const RasterImage image = solidImage(10, 10);
    // This shares the bitmap of the first image and differs in scale, while the lookalike below
    // has equal pixels in a bitmap of its own. The first counts as equal and the second does not,
    // so comparing steps never needs to read pixels.
    const RasterImage sameBitmapOtherScale(image.qImage(), PixelScale(2));
    const RasterImage lookalike = solidImage(10, 10);
    EXPECT_EQ(RasterOp(RasterOp::Append{image, AppendEdge::bottom}),
              RasterOp(RasterOp::Append{sameBitmapOtherScale, AppendEdge::bottom}));
    EXPECT_NE(RasterOp(RasterOp::Append{image, AppendEdge::bottom}),
              RasterOp(RasterOp::Append{image, AppendEdge::right}));
    EXPECT_NE(RasterOp(RasterOp::Append{image, AppendEdge::bottom}),
              RasterOp(RasterOp::Append{lookalike, AppendEdge::bottom}));
    EXPECT_EQ(RasterOp(RasterOp::Flatten{image}), RasterOp(RasterOp::Flatten{sameBitmapOtherScale}));
    EXPECT_NE(RasterOp(RasterOp::Flatten{image}), RasterOp(RasterOp::Flatten{lookalike}));
    EXPECT_EQ(RasterOp(RasterOp::Crop{ImageRect(1, 2, 3, 4)}),
              RasterOp(RasterOp::Crop{ImageRect(1, 2, 3, 4)}));
    EXPECT_NE(RasterOp(RasterOp::Crop{ImageRect(1, 2, 3, 4)}),
              RasterOp(RasterOp::Crop{ImageRect(1, 2, 3, 5)}));
    EXPECT_NE(RasterOp(RasterOp::Crop{ImageRect(1, 2, 3, 4)}), RasterOp(RasterOp::Resize{ImageSize(3, 4)}));
    EXPECT_EQ(RasterOp(RasterOp::DownscaleToOneX{}), RasterOp(RasterOp::DownscaleToOneX{}));
}

TEST(AppendEdge, RawValues) {
    EXPECT_EQ(rawValue(AppendEdge::bottom), "bottom");
    EXPECT_EQ(appendEdge("right"), AppendEdge::right);
    // Names are matched with their case, and an unknown name gives no value instead of a default.
    EXPECT_FALSE(appendEdge("Bottom"));
}

// The crop position serves as a label: snapshots made with different x compare unequal.
DocumentSnapshot snapshotWithCrop(double x) {
    DocumentSnapshot s;
    s.rasterOps = {RasterOp::Crop{ImageRect(x, 0, 1, 1)}};
    return s;
}

TEST(UndoStack, EqualPushLeavesBothListsAlone) {
    UndoStack stack;
    stack.push("A", {}, snapshotWithCrop(1));
    ASSERT_TRUE(stack.undo());
    // Before and after are equal, so nothing is recorded. The redo list must survive as well,
    // although a push with a real change would empty it.
    stack.push("Same", snapshotWithCrop(2), snapshotWithCrop(2));
    EXPECT_FALSE(stack.canUndo());
    EXPECT_EQ(stack.redoName(), "A");
}

TEST(UndoStack, UndoRedoAndANewPushEmptiesRedo) {
    UndoStack stack;
    EXPECT_FALSE(stack.undo());
    EXPECT_FALSE(stack.redo());
    stack.push("A", {}, snapshotWithCrop(1));
    stack.push("B", snapshotWithCrop(1), snapshotWithCrop(2));
    EXPECT_EQ(stack.undoName(), "B");
    // Undo returns the "before" snapshot of the entry and redo its "after" snapshot. The stack
    // just hands them out; putting them into a document is up to the caller.
    EXPECT_EQ(stack.undo(), snapshotWithCrop(1));
    EXPECT_EQ(stack.redoName(), "B");
    EXPECT_EQ(stack.redo(), snapshotWithCrop(2));
    // Puts "B" back on the redo list, so that the push of "C" has something to discard.
    stack.undo();
    stack.push("C", snapshotWithCrop(1), snapshotWithCrop(3));
    EXPECT_FALSE(stack.canRedo());
    stack.clear();
    EXPECT_FALSE(stack.canUndo() || stack.canRedo());
    EXPECT_FALSE(stack.undoName());
}

TEST(UndoStack, KeepsTheNewestFifty) {
    UndoStack stack;
    for (int i = 0; i < 51; ++i)
        stack.push(QString::number(i), snapshotWithCrop(i), snapshotWithCrop(i + 1));
    // The 51 entries are named "0" to "50"; the oldest falls out, which leaves "1" at the front.
    ASSERT_EQ(stack.undoStack.size(), 50u);
    EXPECT_EQ(stack.undoStack.front().name, "1");
    int undone = 0;
    while (stack.undo())
        ++undone;
    EXPECT_EQ(undone, 50);
    // Redo runs until it returns nothing, and all 50 entries must come back: moving between the
    // lists loses none.
    while (stack.redo()) {
    }
    EXPECT_EQ(stack.undoStack.size(), 50u);
}

} // namespace
} // namespace kp
