#include "KPAnnotations/SpotlightBody.h"
#include "RenderProbe.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using Corner = HandleRole::Corner;
using Shape = SpotlightBody::Shape;
using test::alphaAt;
using test::expectColor;
using test::render;
using test::style;

TEST(SpotlightBody, GeometryEditsAndHitTest) {
    const SpotlightBody spot(ImageRect(10, 10, 50, 40), Shape::ellipse, 0.62);
    EXPECT_EQ(spot.dirtyBounds(style(1)), ImageRect(2, 2, 66, 56));
    EXPECT_EQ(spot.dirtyBounds(style(30)), ImageRect(2, 2, 66, 56));
    EXPECT_EQ(spot.handles(style(1)).size(), 4u);
    EXPECT_EQ(spot.applying({HandleRole::corner(Corner::bottomRight), {100, 20}, true}, style(1)),
              SpotlightBody(ImageRect(10, 10, 90, 90), Shape::ellipse, 0.62));
    EXPECT_EQ(spot.applying({HandleRole::endpoint(false), {100, 20}, false}, style(1)), spot);
    EXPECT_EQ(spot.translated({-10, 5}), SpotlightBody(ImageRect(0, 15, 50, 40), Shape::ellipse, 0.62));

    EXPECT_EQ(spot.hitTest({11, 11}, 2, style(1)), HitResult::handle(HandleRole::corner(Corner::topLeft)));
    EXPECT_EQ(spot.hitTest({14, 15}, 2, style(1)), HitResult::body()); // outside the ellipse, inside the box
    EXPECT_EQ(spot.hitTest({61.9, 30}, 2, style(1)), HitResult::body());
    EXPECT_EQ(spot.hitTest({62, 30}, 2, style(1)), std::nullopt);
    EXPECT_EQ(spot.hitTest({100, 100}, 2, style(1)), std::nullopt); // the darkened area is not the body

    EXPECT_EQ(fromRawValue<Shape>("Ellipse"), std::nullopt);
    EXPECT_EQ(fromRawValue<Shape>("ellipse"), Shape::ellipse);
    EXPECT_EQ(label(Shape::rectangle), "Rectangle");
}

TEST(SpotlightBody, DarkensOutsideTheHoleOnly) {
    const SpotlightBody spot(ImageRect(20, 20, 40, 30), Shape::rectangle, 0.5);
    const QImage image = render(spot, style(4), 80, 70); // an outline 2 wide, rows 19 and 20
    expectColor(image, 2, 2, 0, 0, 0, 128);
    expectColor(image, 77, 67, 0, 0, 0, 128);
    EXPECT_EQ(alphaAt(image, 40, 35), 0);         // the hole stays clear
    expectColor(image, 40, 20, 237, 54, 51, 255); // the outline, over the dimming
}

TEST(SpotlightBody, DimmingIsClampedWhenDrawn) {
    const SpotlightBody dark(ImageRect(20, 20, 40, 30), Shape::rectangle, 1.7);
    EXPECT_EQ(dark.dimming, 1.7);
    expectColor(render(dark, style(2), 80, 70), 2, 2, 0, 0, 0, 255);

    const SpotlightBody none(ImageRect(20, 20, 40, 30), Shape::rectangle, -0.2);
    const QImage image = render(none, style(4), 80, 70);
    EXPECT_EQ(alphaAt(image, 2, 2), 0);
    EXPECT_GT(alphaAt(image, 40, 20), 200); // the outline is still drawn
}

TEST(SpotlightBody, EllipseDarkensTheCornersOfItsBox) {
    const SpotlightBody spot(ImageRect(20, 20, 40, 30), Shape::ellipse, 0.5);
    const QImage image = render(spot, style(2), 80, 70);
    EXPECT_NEAR(alphaAt(image, 21, 21), 128, 2);
    EXPECT_EQ(alphaAt(image, 40, 35), 0);
}

TEST(SpotlightBody, EmptyImageBoundsDarkenFarAroundTheHole) {
    const SpotlightBody spot(ImageRect(20, 20, 40, 30), Shape::rectangle, 0.5);
    // Small image bounds limit the darkening; empty ones fall back to 10,000 around the hole.
    const QImage limited = render(spot, style(2), 80, 70, false, ImageRect(0, 0, 10, 10));
    EXPECT_EQ(alphaAt(limited, 70, 60), 0);
    const QImage fallback = render(spot, style(2), 80, 70, false, ImageRect(0, 0, 0, 70));
    EXPECT_NEAR(alphaAt(fallback, 70, 60), 128, 2);
}

TEST(SpotlightBody, OutlineIsHalfWidthWithFullWidthDashes) {
    struct Case {
        double strokeWidth;
        int expectedCovered;
    };
    // The outline along the top edge y = 20: width max(0.5 w, 1) centred on it.
    for (const Case c : {Case{1, 2}, Case{6, 4}}) {
        const SpotlightBody spot(ImageRect(20, 20, 40, 30), Shape::rectangle, 0);
        const QImage image = render(spot, style(c.strokeWidth), 80, 70);
        int covered = 0;
        for (int y = 10; y < 30; ++y)
            covered += alphaAt(image, 40, y) > 0;
        EXPECT_LE(covered, c.expectedCovered) << c.strokeWidth;
        EXPECT_GE(covered, c.expectedCovered - 1) << c.strokeWidth;
    }
    // Dashed at width 6: dashes of 18 and gaps of 12 although the line is 3 wide, so the top edge
    // shows long clear stretches (a 3-wide pen's own dashes would leave gaps of 6 minus the caps).
    const SpotlightBody spot(ImageRect(10, 20, 100, 30), Shape::rectangle, 0);
    const QImage image = render(spot, style(6, FillMode::none, StrokeDash::dashed), 120, 70);
    int longestGap = 0, gap = 0;
    for (int x = 10; x < 110; ++x) {
        gap = alphaAt(image, x, 20) == 0 ? gap + 1 : 0;
        longestGap = std::max(longestGap, gap);
    }
    EXPECT_GE(longestGap, 8);
    EXPECT_LE(longestGap, 10);
}

} // namespace
} // namespace kp
