/*
 * Checks the behaviour that annotation bodies share, using rectangles, ovals and lines as samples:
 * which handle or body a point hits, how far a repaint must reach, and where other shapes can
 * snap. It also covers the Draw helpers for corner handles, segment distance and pens. Handle
 * order runs through several of these tests, because the first handle within reach wins over a
 * nearer one.
 */
#include "KPAnnotations/AnyAnnotationBody.h"
#include "KPAnnotations/Draw.h"
#include "KPAnnotations/LineBody.h"
#include "KPAnnotations/OvalBody.h"
#include "KPAnnotations/RectangleBody.h"
#include "RenderProbe.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using Corner = HandleRole::Corner;
using test::style;

TEST(BodyContract, EarliestHandleWinsAndReachIsInclusive) {
    // With a tolerance of 1 the reach is 1.5, so both top corners are candidates: topLeft at 0.9
    // and topRight at 0.1.
    const RectangleBody narrow(ImageRect(0, 0, 1, 10), 0);
    // (0.9, 0) is nearer topRight, but topLeft comes first in handle order.
    EXPECT_EQ(narrow.hitHandle({0.9, 0}, 1, style(1)), HandleRole::corner(Corner::topLeft));

    const LineBody line({0, 0}, {100, 0});
    EXPECT_EQ(line.hitHandle({0, 3}, 2, style(1)), HandleRole::endpoint(true)); // exactly 1.5 × tolerance
    EXPECT_EQ(line.hitHandle({0, 3.0001}, 2, style(1)), std::nullopt);
    EXPECT_EQ(line.hitHandle({100, -3}, 2, style(1)), HandleRole::endpoint(false));
}

TEST(BodyContract, HandlesLeaveTheMiddleOfASmallShapeToTheBody) {
    // A tolerance of 9 gives handles a reach of 13.5: every point of a box under 27 pixels lies within
    // reach of a corner, yet its middle must still move it.
    const AnyAnnotationBody small = RectangleBody(ImageRect(0, 0, 20, 16), 0);
    // Inside a shape, a handle gives way to the body beyond a quarter of the shorter side: 16 / 4
    // = 4 for the small box and 12 / 4 = 3 for the oval. The large box allows 50 and 100 / 4 = 25,
    // so there the reach of 13.5 is the tighter limit.
    const AnyAnnotationBody oval = OvalBody(ImageRect(0, 0, 12, 12));
    const AnyAnnotationBody large = RectangleBody(ImageRect(0, 0, 200, 100), 0);
    const std::optional<HitResult> body = HitResult::body();
    const auto corner = [](Corner c) { return std::optional(HitResult::handle(HandleRole::corner(c))); };
    struct Case {
        const char* name;
        const AnyAnnotationBody& shape;
        ImagePoint p;
        std::optional<HitResult> expected;
    } const cases[] = {
        {"middle of a small box", small, {10, 8}, body},
        {"a quarter of the shorter side in", small, {4, 4}, corner(Corner::topLeft)},
        {"just deeper than that", small, {4.01, 4.01}, body},
        {"near a corner, inside", small, {18, 14}, corner(Corner::bottomRight)},
        {"outside a corner", small, {-3, -3}, corner(Corner::topLeft)},
        {"middle of a small oval", oval, {6, 6}, body},
        {"a large box keeps the whole reach", large, {9, 9}, corner(Corner::topLeft)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shape.hitTest(c.p, 9, style(4)), c.expected) << c.name;
}

TEST(BodyContract, DefaultDirtyBoundsAndSnapCandidates) {
    const RectangleBody box(ImageRect(0, 0, 100, 50), 0);
    // Width 3 adds 10 on each side, hence 100 + 20 by 50 + 20. At width 0 a margin of 4 remains.
    EXPECT_EQ(box.dirtyBounds(style(3)), ImageRect(-10, -10, 120, 70));
    EXPECT_EQ(box.dirtyBounds(style(0)), ImageRect(-4, -4, 108, 58));

    const AnnotationID id(QUuid::createUuid());
    using Axis = SnapCandidate::Axis;
    // Both edges and the middle for each axis, vertical lines first. The vectors are compared in
    // order, so changing the order of the candidates fails here.
    const std::vector<SnapCandidate> expected{
        {Axis::vertical, 0, id},   {Axis::vertical, 50, id},   {Axis::vertical, 100, id},
        {Axis::horizontal, 0, id}, {Axis::horizontal, 25, id}, {Axis::horizontal, 50, id},
    };
    EXPECT_EQ(box.snapCandidates(id), expected);

    // An empty box still gives six candidates. Equal positions are not merged, so callers can
    // count on three for each axis.
    const RectangleBody dot(ImageRect(10, 20, 0, 0), 0);
    const auto six = dot.snapCandidates(id);
    ASSERT_EQ(six.size(), 6u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(six[i].position, ImagePx(10));
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(six[i].position, ImagePx(20));
}

TEST(BodyContract, CornersKeepTheStoredOrigin) {
    const auto c = Draw::corners(ImageRect(10, 20, 30, 40));
    EXPECT_EQ(c[0], (Handle{HandleRole::corner(Corner::topLeft), {10, 20}}));
    EXPECT_EQ(c[1], (Handle{HandleRole::corner(Corner::topRight), {40, 20}}));
    EXPECT_EQ(c[2], (Handle{HandleRole::corner(Corner::bottomLeft), {10, 60}}));
    EXPECT_EQ(c[3], (Handle{HandleRole::corner(Corner::bottomRight), {40, 60}}));
    // With a width of -30 topRight lands at 10 - 30 = -20, left of topLeft: the roles follow the
    // stored origin and are not swapped.
    const auto flipped = Draw::corners(ImageRect(10, 20, -30, 40));
    EXPECT_LT(flipped[1].position.x, flipped[0].position.x);
}

TEST(BodyContract, SegmentDistance) {
    struct Case {
        ImagePoint p, a, b;
        double expected;
    };
    // Past either end the distance is to that endpoint, a 3-4-5 triangle here. In the last case
    // the foot of the perpendicular is (0, 10), 10 away along both axes.
    const Case cases[] = {
        {{5, 5}, {0, 0}, {10, 0}, 5},
        {{-3, 4}, {0, 0}, {10, 0}, 5}, // beyond the start
        {{13, 4}, {0, 0}, {10, 0}, 5}, // beyond the end
        {{3, 4}, {0, 0}, {0, 0}, 5},   // degenerate segment
        {{10, 0}, {-10, 0}, {10, 20}, std::sqrt(200.0)},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Draw::distance(c.p, c.a, c.b), c.expected);
}

TEST(BodyContract, DashesAreGivenInPixelsAndDegenerateOnesDrawSolid) {
    QPen pen;
    pen.setWidthF(4);
    const std::vector<double> dashed{12, 8};
    Draw::setDashInPixels(pen, dashed);
    EXPECT_EQ(pen.dashPattern(), (QList<qreal>{3, 2})); // Qt counts in pen widths

    // The pen still carries the pattern set above, so a pattern without length has to switch it
    // back to solid, not just leave it alone.
    const std::vector<double> zeros{0, 0};
    Draw::setDashInPixels(pen, zeros);
    EXPECT_EQ(pen.style(), Qt::SolidLine);

    // Pixels are turned into pen widths by division, 12 / 4 = 3 above, which a width of 0 does not
    // allow.
    pen.setWidthF(0);
    Draw::setDashInPixels(pen, dashed);
    EXPECT_EQ(pen.style(), Qt::SolidLine);

    // The colour's alpha and the style's opacity multiply: 0.5 × 0.5 = 0.25.
    const QPen standard = Draw::standardPen(
        style(2, FillMode::none, StrokeDash::solid, RGBAColor::red.withAlpha(0.5), 20, 0.5));
    EXPECT_EQ(standard.style(), Qt::SolidLine);
    EXPECT_EQ(standard.capStyle(), Qt::RoundCap);
    EXPECT_EQ(standard.joinStyle(), Qt::RoundJoin);
    EXPECT_NEAR(standard.color().alphaF(), 0.25, 0.002);
}

} // namespace
} // namespace kp
