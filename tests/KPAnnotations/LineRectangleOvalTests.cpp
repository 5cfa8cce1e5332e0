/*
 * Checks line, rectangle and oval bodies as geometry, as hit targets and as pixels. Hit tests run
 * a table of probes against one body. Edits go through applying, which returns a changed copy, and
 * a line or rectangle given a handle role it lacks comes back equal. Drawing goes through
 * test::render into a small transparent image, one unit per pixel, whose pixels are then read
 * back.
 */
#include "KPAnnotations/LineBody.h"
#include "KPAnnotations/OvalBody.h"
#include "KPAnnotations/RectangleBody.h"
#include "RenderProbe.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using Corner = HandleRole::Corner;
using test::alphaAt;
using test::clearOutside;
using test::expectColor;
using test::render;
using test::style;

const std::optional<HitResult> miss = std::nullopt;
const std::optional<HitResult> body = HitResult::body();
std::optional<HitResult> handle(HandleRole role) {
    return HitResult::handle(role);
}

// One row of a hit table. The name goes into the failure message, because the expectation runs in
// a loop and would not show which row failed.
struct HitCase {
    const char* name;
    ImagePoint p;
    double tolerance;
    AnnotationStyle style;
    std::optional<HitResult> expected;
};

TEST(LineBody, HitTest) {
    const LineBody line({0, 0}, {10, 0});
    // The reach is tolerance plus half the stroke, edge included: 3 + 4/2 = 5 hits and 5.01
    // misses, and width 5 reaches 5.5. Past the line's end the distance runs to the end point, so
    // 4.9 away is still body, but at 4 the handle wins.
    const HitCase cases[] = {
        {"within tolerance plus half the width", {5, 5}, 3, style(4), body},
        {"just beyond", {5, 5.01}, 3, style(4), miss},
        {"the start handle first", {-4, 0}, 3, style(4), handle(HandleRole::endpoint(true))},
        {"beyond the handle, within the segment reach", {-4.9, 0}, 3, style(4), body},
        {"a wider stroke reaches further", {5, 5.5}, 3, style(5), body},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(line.hitTest(c.p, c.tolerance, c.style), c.expected) << c.name;
}

TEST(LineBody, GeometryHandlesAndEdits) {
    // The start lies below and to the right of the end, so bounds must sort the coordinates while
    // handles and translated must keep which end is the start.
    const LineBody line({10, 10}, {0, 0});
    EXPECT_EQ(line.bounds(), ImageRect(0, 0, 10, 10));
    EXPECT_EQ(line.dirtyBounds(style(3)), ImageRect(-10, -10, 30, 30));
    EXPECT_EQ(line.handles(style(1)), (std::vector<Handle>{{HandleRole::endpoint(true), {10, 10}},
                                                           {HandleRole::endpoint(false), {0, 0}}}));
    EXPECT_EQ(line.translated({1, -2}), LineBody({11, 8}, {1, -2}));

    const LineBody pivoting({1, 1}, {0, 0});
    // The true flag snaps the angle about the fixed end. (10, 3) lies at about 16.7 degrees and
    // snaps to 0, keeping its length, so the start lands at about (10.44, 0).
    const LineBody snapped = pivoting.applying({HandleRole::endpoint(true), {10, 3}, true}, style(1));
    EXPECT_NEAR(snapped.start.x.value, std::hypot(10.0, 3.0), 1e-9);
    EXPECT_NEAR(snapped.start.y.value, 0, 1e-9);
    EXPECT_EQ(snapped.end, ImagePoint(0, 0));
    EXPECT_EQ(pivoting.applying({HandleRole::corner(Corner::topLeft), {5, 5}, false}, style(1)), pivoting);
}

TEST(LineBody, DrawsItsColourAtTheCenterAndNothingOutsideItsDirtyBounds) {
    const LineBody line({10, 20}, {50, 20});
    const AnnotationStyle s = style(4, FillMode::opaque); // a line is never filled
    const QImage image = render(line, s, 64, 40);
    expectColor(image, 30, 19, 237, 54, 51, 255);
    expectColor(image, 30, 20, 237, 54, 51, 255);
    EXPECT_EQ(alphaAt(image, 30, 24), 0);
    const ImageRect dirty = line.dirtyBounds(s);
    EXPECT_TRUE(clearOutside(image, int(dirty.minX().value), int(dirty.minY().value), int(dirty.maxX().value),
                             int(dirty.maxY().value)));

    const QImage faint = render(
        line, style(4, FillMode::none, StrokeDash::solid, RGBAColor::red.withAlpha(0.5), 20, 0.5), 64, 40);
    EXPECT_NEAR(alphaAt(faint, 30, 20), 64, 2); // colour alpha × opacity
}

TEST(LineBody, DashesInPixelsAndZeroWidth) {
    const LineBody line({4, 10}, {124, 10});
    // Counts fully clear pixels along the line. It reads x from 10 to 117, short of the ends at 4
    // and 124, so the caps there don't matter.
    auto gapsAlongCenter = [&](const QImage& image) {
        int gaps = 0;
        for (int x = 10; x < 118; ++x)
            gaps += alphaAt(image, x, 10) == 0;
        return gaps;
    };
    EXPECT_EQ(gapsAlongCenter(render(line, style(2), 128, 20)), 0);
    // Width 2 dashes [6, 4]: each gap is 4 px less the round caps' 2, so about a fifth of the line is clear.
    const int dashedGaps =
        gapsAlongCenter(render(line, style(2, FillMode::none, StrokeDash::dashed), 128, 20));
    // The pattern repeats every 6 + 4 = 10 px, so about 22 of the 108 pixels are clear. The wide
    // limits leave room for antialiasing at the dash ends.
    EXPECT_GT(dashedGaps, 5);
    EXPECT_LT(dashedGaps, 40);
    EXPECT_GT(gapsAlongCenter(render(line, style(4, FillMode::none, StrokeDash::dotted), 128, 20)), 30);
    // Width 0 cannot be dashed: a hairline, solid.
    EXPECT_EQ(gapsAlongCenter(render(line, style(0, FillMode::none, StrokeDash::dashed), 128, 20)), 0);
}

TEST(RectangleBody, HitTest) {
    const RectangleBody box(ImageRect(0, 0, 100, 50), 8); // the radius plays no part
    // An unfilled box hits in a band of tolerance plus half the stroke on both sides of its
    // outline: 2 + 4/2 = 4, so -4 hits and -4.01 misses. The far edge is exclusive, so 104 misses
    // although it is also 4 away. (101, 51) lies in the band too, but the corner handle is tried
    // first.
    const HitCase cases[] = {
        {"inside, unfilled", {50, 25}, 2, style(4), miss},
        {"on the inner band", {1, 25}, 2, style(4), body},
        {"outer edge of the band", {-4, 25}, 2, style(4), body},
        {"just outside the band", {-4.01, 25}, 2, style(4), miss},
        {"inside, filled", {50, 25}, 2, style(4, FillMode::translucent), body},
        {"right band edge is exclusive", {104, 25}, 2, style(4), miss},
        {"corner handle first", {101, 51}, 2, style(4), handle(HandleRole::corner(Corner::bottomRight))},
        {"filled reach is the tolerance", {-2.5, 25}, 2, style(1, FillMode::opaque), body},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(box.hitTest(c.p, c.tolerance, c.style), c.expected) << c.name;

    // Narrower than the band: the inner rectangle has a negative size, so the whole box hits.
    const RectangleBody thin(ImageRect(0, 0, 4, 40), 0);
    EXPECT_EQ(thin.hitTest({2, 20}, 2, style(4)), body);
}

TEST(RectangleBody, HandlesAndEditsKeepTheRadius) {
    const RectangleBody box(ImageRect(0, 0, 10, 10), 3);
    ASSERT_EQ(box.handles(style(1)).size(), 4u);
    EXPECT_EQ(box.handles(style(1))[3].role, HandleRole::corner(Corner::bottomRight));
    // The true flag makes a square on the longer side: dragging to (30, 20) gives 30 × 30 from the
    // fixed corner (0, 0).
    EXPECT_EQ(box.applying({HandleRole::corner(Corner::bottomRight), {30, 20}, true}, style(1)),
              RectangleBody(ImageRect(0, 0, 30, 30), 3));
    EXPECT_EQ(box.applying({HandleRole::endpoint(true), {30, 20}, false}, style(1)), box);
    EXPECT_EQ(box.translated({5, 5}), RectangleBody(ImageRect(5, 5, 10, 10), 3));
}

TEST(RectangleBody, OpaqueFillIgnoresTheColourAlphaWhileTheOutlineKeepsIt) {
    const RectangleBody box(ImageRect(10, 10, 40, 30), 0);
    const AnnotationStyle s = style(4, FillMode::opaque, StrokeDash::solid, RGBAColor::blue.withAlpha(0.5));
    // The outline straddles the box edge, covering x from 8 to 12 on the left. Its inner half lies
    // over the opaque fill, so its own alpha, 0.5 × 255 or about 128, can be read only in the
    // outer half.
    const QImage image = render(box, s, 64, 56);
    expectColor(image, 30, 25, 38, 122, 242, 255); // fill: fill alpha × opacity
    EXPECT_NEAR(alphaAt(image, 8, 25), 128, 3);    // outer half of the outline, over nothing
    EXPECT_TRUE(clearOutside(image, 7, 7, 53, 43));

    const QImage translucent = render(box, style(4, FillMode::translucent), 64, 56);
    EXPECT_NEAR(alphaAt(translucent, 30, 25), 64, 2);
    EXPECT_EQ(alphaAt(render(box, style(4), 64, 56), 30, 25), 0);
}

TEST(RectangleBody, RoundedCornersAndAnOversizedRadiusIsClamped) {
    const RectangleBody square(ImageRect(10, 10, 40, 40), 0);
    const RectangleBody rounded(ImageRect(10, 10, 40, 40), 8);
    EXPECT_GT(alphaAt(render(square, style(2), 60, 60), 10, 10), 200);
    // The arc turns about (18, 18) and its stroke ends 9 from there. Pixel (10, 10) comes no
    // nearer than 7 × √2, about 9.9, so it stays clear.
    EXPECT_EQ(alphaAt(render(rounded, style(2), 60, 60), 10, 10), 0);
    EXPECT_GT(alphaAt(render(rounded, style(2), 60, 60), 10, 30), 200);

    // A radius beyond half the box would make the corners overlap; it is limited to the box, so a
    // 40 × 20 box with radius 100 becomes a stadium: round ends, straight top and bottom.
    const RectangleBody oversized(ImageRect(10, 20, 40, 20), 100);
    EXPECT_EQ(oversized.drawnCornerRadius(), 10);
    // The limit is half the shorter side by absolute length, so a negative width doesn't give a
    // negative radius.
    EXPECT_EQ(RectangleBody(ImageRect(10, 20, -40, 20), 100).drawnCornerRadius(), 10);
    const QImage stadium = render(oversized, style(2), 60, 60);
    EXPECT_GT(alphaAt(stadium, 10, 30), 200); // middle of the left end
    EXPECT_GT(alphaAt(stadium, 30, 20), 200); // middle of the top edge
    EXPECT_EQ(alphaAt(stadium, 11, 21), 0);   // the corner is cut away
    EXPECT_EQ(alphaAt(stadium, 30, 30), 0);
}

TEST(OvalBody, HitTest) {
    const OvalBody oval(ImageRect(0, 0, 100, 50));
    // Points are judged by r, the offset from the centre (50, 25) with each axis divided by its
    // radius, so the outline is r = 1 and (102.25, 25) gives 52.25/50 = 1.045. Filled ovals hit up
    // to 1.05 inclusive here. In the band row r is about 1.078; tolerance 1 plus half of width 2,
    // over the short radius 25, allows 0.08.
    const HitCase cases[] = {
        {"centre, unfilled", {50, 25}, 1, style(2), miss},
        {"on the ellipse", {0, 25}, 1, style(2), body},
        {"centre, filled", {50, 25}, 1, style(2, FillMode::opaque), body},
        {"r 1.045 unfilled", {102.25, 25}, 0.5, style(0), miss},
        {"r 1.045 filled", {102.25, 25}, 0.5, style(0, FillMode::translucent), body},
        {"r 1.05 unfilled", {102.5, 25}, 0.5, style(0), miss},
        {"r 1.05 filled", {102.5, 25}, 0.5, style(0, FillMode::translucent), body},
        {"r 1.06 filled", {103, 25}, 0.5, style(0, FillMode::translucent), miss},
        {"within the band 0.08", {53.5, 50 + 1.9}, 1, style(2), body},
        {"corner handle first", {0, 0}, 1, style(2), handle(HandleRole::corner(Corner::topLeft))},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(oval.hitTest(c.p, c.tolerance, c.style), c.expected) << c.name;

    // A zero-width oval uses a tiny radius on that axis instead of dividing by zero.
    const OvalBody flat(ImageRect(10, 0, 0, 40));
    EXPECT_EQ(flat.hitTest({10, 20}, 0.5, style(0, FillMode::opaque)), body);
    EXPECT_EQ(flat.hitTest({30, 20}, 0.5, style(0, FillMode::opaque)), miss);
}

TEST(OvalBody, DrawsTheInscribedEllipse) {
    const OvalBody oval(ImageRect(10, 10, 60, 30));
    const QImage image = render(oval, style(2), 80, 50);
    expectColor(image, 10, 25, 237, 54, 51, 255); // left end of the ellipse
    EXPECT_EQ(alphaAt(image, 40, 25), 0);         // unfilled centre
    EXPECT_EQ(alphaAt(image, 12, 12), 0);         // box corner outside the ellipse
    EXPECT_TRUE(clearOutside(image, 8, 8, 72, 42));
    EXPECT_EQ(alphaAt(render(oval, style(2, FillMode::opaque), 80, 50), 40, 25), 255);
    // The opposite corner (70, 40) stays fixed, so moving the top left to the origin gives 70 ×
    // 40.
    EXPECT_EQ(oval.applying({HandleRole::corner(Corner::topLeft), {0, 0}, false}, style(1)),
              OvalBody(ImageRect(0, 0, 70, 40)));
}

} // namespace
} // namespace kp
