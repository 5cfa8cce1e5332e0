/*
 * Checks how a moved box is pulled onto nearby guide lines. An engine gathers lines from the
 * candidates and the canvas, then each adjustment takes a proposed origin and size and returns the
 * origin to use, treating the two axes separately. The line used on each axis is remembered until
 * the next adjustment. Most cases use a distant canvas or a box of zero size, to keep other lines
 * and anchors out of the result.
 */
#include "KPEditorUI/SnapEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kp;

namespace {

// Passes the positions on in the given order, NaN included, so that sorting and filtering are left
// to the engine.
std::vector<SnapCandidate> verticalLines(std::initializer_list<double> xs) {
    std::vector<SnapCandidate> lines;
    for (double x : xs)
        lines.push_back({SnapCandidate::Axis::vertical, x, std::nullopt});
    return lines;
}

// A canvas far away from every case, so that only the given lines are within reach.
const ImageRect farCanvas(-10000, -10000, 1, 1);

} // namespace

TEST(SnapEngine, LinesComeFromTheCandidatesAndTheCanvasEdgesAndCenter) {
    const std::vector<SnapCandidate> candidates{
        {SnapCandidate::Axis::vertical, 70, std::nullopt},
        {SnapCandidate::Axis::horizontal, 5, std::nullopt},
        {SnapCandidate::Axis::vertical, 20, std::nullopt},
        {SnapCandidate::Axis::vertical, 50, std::nullopt},
    };
    // The candidates are given unsorted and of both axes. The canvas adds 0, 50 and 100 across and
    // 0, 40 and 80 down.
    const SnapEngine engine(candidates, ImageRect(0, 0, 100, 80), 3.5);
    EXPECT_EQ(engine.verticals(), (std::vector<ImagePx>{0, 20, 50, 50, 70, 100})) << "equal lines stay apart";
    EXPECT_EQ(engine.horizontals(), (std::vector<ImagePx>{0, 5, 40, 80}));
    // No line is active before the first adjustment.
    EXPECT_FALSE(engine.activeVertical());
    EXPECT_FALSE(engine.activeHorizontal());
}

TEST(SnapEngine, OneEdgeOrTheCenterLandsOnTheNearestLine) {
    struct Case {
        const char* what;
        std::vector<SnapCandidate> lines;
        ImageRect canvas;
        double threshold;
        ImagePoint origin;
        // At size zero both edges and the centre fall together on the origin, so only the distance
        // to the lines decides.
        ImageSize size;
        // The whole box shifts by the gap between the chosen anchor and its line. With origin 58
        // and width 40 the right edge is at 98, 2 short of 100, so the origin becomes 60. With
        // origin 97 and width 4 the centre at 99 and the right edge at 101 are both 1 away from
        // 100; the centre wins and gives 98, where the edge would give 96.
        ImagePoint expected;
        // The position of the line that was hit, not of the box; empty when this axis did not
        // snap.
        std::optional<ImagePx> vertical;
        std::optional<ImagePx> horizontal;
    } cases[] = {
        {"left edge onto the canvas centre",
         {},
         ImageRect(0, 0, 100, 80),
         3.5,
         {48.5, 10},
         {10, 10},
         {50, 10},
         50,
         std::nullopt},
        {"the centre is nearer than the left edge",
         {},
         ImageRect(0, 0, 100, 80),
         3.5,
         {44.5, 10},
         {10, 10},
         {45, 10},
         50,
         std::nullopt},
        {"equally near lines: the smaller wins",
         verticalLines({20, 10}),
         farCanvas,
         5,
         {15, 500},
         {0, 0},
         {10, 500},
         10,
         std::nullopt},
        {"exactly at the threshold snaps",
         verticalLines({10}),
         farCanvas,
         2,
         {12, 500},
         {0, 0},
         {10, 500},
         10,
         std::nullopt},
        {"just beyond the threshold does not",
         verticalLines({10}),
         farCanvas,
         2,
         {12.001, 500},
         {0, 0},
         {12.001, 500},
         std::nullopt,
         std::nullopt},
        {"within reach of two lines: the nearer, whatever the order",
         verticalLines({13, 9}),
         farCanvas,
         5,
         {10, 500},
         {0, 0},
         {9, 500},
         9,
         std::nullopt},
        {"the right edge",
         verticalLines({100}),
         farCanvas,
         3,
         {58, 500},
         {40, 7},
         {60, 500},
         100,
         std::nullopt},
        {"both axes; a centre and an edge equally near: the centre",
         {},
         ImageRect(0, 0, 100, 80),
         3.5,
         {97, 2},
         {4, 6},
         {98, 0},
         100,
         0},
        {"nothing within reach",
         {},
         ImageRect(0, 0, 100, 80),
         1,
         {20, 20},
         {4, 6},
         {20, 20},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SnapEngine engine(c.lines, c.canvas, c.threshold);
        EXPECT_EQ(engine.adjust(c.origin, c.size), c.expected) << c.what;
        EXPECT_EQ(engine.activeVertical(), c.vertical) << c.what;
        EXPECT_EQ(engine.activeHorizontal(), c.horizontal) << c.what;
    }
}

TEST(SnapEngine, EachAdjustmentReplacesTheActiveLines) {
    SnapEngine engine({}, ImageRect(0, 0, 100, 80), 3.5);
    (void)engine.adjust({49, 39}, {0, 0});
    EXPECT_EQ(engine.activeVertical(), ImagePx(50));
    EXPECT_EQ(engine.activeHorizontal(), ImagePx(40));
    // The nearest lines are 20 away, so the point is returned as it came and the lines from the
    // call before are cleared.
    EXPECT_EQ(engine.adjust({20, 20}, {0, 0}), ImagePoint(20, 20));
    EXPECT_FALSE(engine.activeVertical());
    EXPECT_FALSE(engine.activeHorizontal());
}

TEST(SnapEngine, LinesAtNoPositionNeverSnap) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with everything, so such lines could neither be sorted nor found near
    // anything.
    SnapEngine engine(verticalLines({nan, 30, nan}), farCanvas, 4);
    // Both NaN lines are gone: what remains is 30 and the three lines of the canvas.
    EXPECT_EQ(engine.verticals().size(), 4u);
    EXPECT_EQ(engine.adjust({28, 500}, {0, 0}), ImagePoint(30, 500));
}
