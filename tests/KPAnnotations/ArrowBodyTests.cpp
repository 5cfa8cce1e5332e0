/*
 * Checks the geometry, editing, hit testing and drawing of an arrow held as two endpoints, a bend
 * relative to the chord, and a double-headed flag. Most cases use a chord from (0, 0) to (100, 0),
 * so expected offsets can be read off the axes. Edits return a new body, and lengths that depend
 * on the stroke come from the style passed in.
 */
#include "KPAnnotations/ArrowBody.h"
#include "RenderProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kp {
namespace {

using test::alphaAt;
using test::render;
using test::style;

TEST(ArrowBody, HeadLengthBetweenTwoAndAHalfAndFourAndAHalfStrokeWidths) {
    struct Case {
        double length, width, head;
    } cases[] = {
        {100, 4, 18}, // 28 is above 4.5 w
        {20, 4, 10},  // 5.6 is below 2.5 w
        {50, 4, 14},  // 0.28 × 50
        {0, 4, 10},   // start = end
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ArrowBody({0, 0}, {c.length, 0}, 0, false).headLength(style(c.width)), c.head)
            << c.length;
    }
}

TEST(ArrowBody, StraightGeometryHandlesAndDirtyBounds) {
    const ArrowBody arrow({0, 0}, {100, 0}, 0, false);
    EXPECT_EQ(arrow.bounds(), ImageRect(0, 0, 100, 0));
    EXPECT_EQ(arrow.dirtyBounds(style(4)), ImageRect(-26, -26, 152, 52));
    EXPECT_EQ(arrow.handles(style(4)), (std::vector<Handle>{{HandleRole::endpoint(true), {0, 0}},
                                                            {HandleRole::endpoint(false), {100, 0}},
                                                            {HandleRole::bend(), {50, 0}}}));
    EXPECT_EQ(arrow.translated({5, -5}), ArrowBody({5, -5}, {105, -5}, 0, false));
}

TEST(ArrowBody, BentArrowBulgesToTheRightOfItsDirection) {
    const ArrowBody arrow({0, 0}, {100, 0}, 0.5, false);
    // The control point lies twice the bend times the chord from the chord's middle: 2 × 0.5 × 100
    // = 100. The curve gets half as far, but the bounds take in the control point and so are 100
    // high.
    EXPECT_EQ(arrow.controlPoint(), ImagePoint(50, 100));
    EXPECT_EQ(arrow.bounds(), ImageRect(0, 0, 100, 100));
    EXPECT_EQ(arrow.curvePoint(0.5), ImagePoint(50, 50)); // bend × chord from the chord's middle
}

TEST(ArrowBody, BendEditFollowsThePointerAndIsClamped) {
    const ArrowBody arrow({0, 0}, {100, 0}, 0, true);
    // The pointer is 30 off a chord of 100, so the bend is 0.3. At 200 off the ratio would be 2,
    // which is held to 0.9 on either side.
    const ArrowBody bent = arrow.applying({HandleRole::bend(), {50, 30}}, style(2));
    EXPECT_DOUBLE_EQ(bent.bend, 0.3);
    EXPECT_EQ(bent.controlPoint(), ImagePoint(50, 60));
    EXPECT_EQ(bent.handles(style(2))[2].position, ImagePoint(50, 30));
    EXPECT_TRUE(bent.doubleHeaded);
    EXPECT_DOUBLE_EQ(arrow.applying({HandleRole::bend(), {50, 200}}, style(2)).bend, 0.9);
    EXPECT_DOUBLE_EQ(arrow.applying({HandleRole::bend(), {50, -200}}, style(2)).bend, -0.9);

    // Without a chord there is no length to divide by, so the bend becomes 0 and the stored 0.4 is
    // dropped.
    const ArrowBody point({5, 5}, {5, 5}, 0.4, false);
    EXPECT_EQ(point.applying({HandleRole::bend(), {50, 30}}, style(2)).bend, 0);
    EXPECT_EQ(arrow.applying({HandleRole::corner(HandleRole::Corner::topLeft), {1, 1}}, style(2)), arrow);
}

TEST(ArrowBody, EndpointEditKeepsTheBend) {
    const ArrowBody arrow({0, 0}, {100, 0}, 0.25, false);
    // The third field constrains the edit: (10, 9) lies at about 42° and snaps to 45°, while its
    // distance √181 is kept.
    const ArrowBody moved = arrow.applying({HandleRole::endpoint(false), {10, 9}, true}, style(2));
    EXPECT_NEAR(moved.end.x.value, std::sqrt(181.0) * std::cos(M_PI / 4), 1e-9);
    EXPECT_NEAR(moved.end.y.value, std::sqrt(181.0) * std::sin(M_PI / 4), 1e-9);
    EXPECT_EQ(moved.bend, 0.25);
}

TEST(ArrowBody, HitTest) {
    // Both arrows have a head of 18 at width 4, so the reach at tolerance 0 is 2 + 0.2 × 18 = 5.6.
    const ArrowBody straight({0, 0}, {100, 0}, 0, false);
    const ArrowBody bent({0, 0}, {100, 0}, 0.5, false);
    struct Case {
        const char* name;
        const ArrowBody& arrow;
        ImagePoint p;
        double tolerance;
        std::optional<HitResult> expected;
    } cases[] = {
        {"one pixel beside the middle", straight, {30, 1}, 0, HitResult::body()},
        {"within tol + w/2 + 0.2 H", straight, {30, 5.6}, 0, HitResult::body()},
        {"beyond it", straight, {30, 5.7}, 0, std::nullopt},
        {"the start handle", straight, {1, 1}, 2, HitResult::handle(HandleRole::endpoint(true))},
        {"the bend handle at the curve's middle", bent, {50, 51}, 2, HitResult::handle(HandleRole::bend())},
        {"the chord of a bent arrow is not the arrow", bent, {50, 0}, 2, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.arrow.hitTest(c.p, c.tolerance, style(4)), c.expected) << c.name;
}

TEST(ArrowBody, DrawsAShaftAndAHeadAtTheTipOnlyUnlessDoubleHeaded) {
    const auto s = style(4, FillMode::none, StrokeDash::dashed); // the shaft is solid whatever the dash
    const QImage single = render(ArrowBody({10, 30}, {110, 30}, 0, false), s, 130, 60);
    // The tip is at x = 110 and the head is 18 long, so the columns below 90 show shaft alone. Row
    // 33 lies outside the shaft, which ends at y = 32.
    EXPECT_GT(alphaAt(single, 60, 30), 200);
    for (int x = 20; x < 90; ++x)
        ASSERT_GT(alphaAt(single, x, 30), 200) << x; // no dash gaps
    // The head is wider than the shaft: 4.4 to each side, 10 before the tip.
    EXPECT_GT(alphaAt(single, 100, 33), 200);
    EXPECT_EQ(alphaAt(single, 20, 33), 0);
    const QImage both = render(ArrowBody({10, 30}, {110, 30}, 0, true), s, 130, 60);
    EXPECT_GT(alphaAt(both, 20, 33), 200);
}

} // namespace
} // namespace kp
