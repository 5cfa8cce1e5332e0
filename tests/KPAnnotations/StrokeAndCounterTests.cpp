/*
 * Checks the geometry and the look of the bodies built on points or a centre: freehand strokes,
 * highlighter strokes and numbered counters. Bounds, hits and edits are asked for as plain values,
 * while the look is judged by drawing into an image and reading single pixels. Both depend on the
 * style handed over with the body, above all its stroke width and, for counters, its font size.
 * The last two freehand tests join the halves: they measure the reported bounds against the pixels
 * drawn.
 */
#include "KPAnnotations/CounterBody.h"
#include "KPAnnotations/FreehandBody.h"
#include "KPAnnotations/HighlighterBody.h"
#include "RenderProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kp {
namespace {

using test::alphaAt;
using test::render;
using test::style;
using Points = std::vector<ImagePoint>;

// The point farthest from the chord between the ends is kept if it lies beyond epsilon, and both
// halves are then treated alike. In the case of equal maxima, (5, 3) and (10, 3) are both 3 away
// and the first one splits; (10, 3) is then only 15 / √109 ≈ 1.44 from the chord (5, 3) to (15,
// 0), below 2, so it goes.
TEST(FreehandBody, Simplified) {
    struct Case {
        const char* name;
        Points input;
        double epsilon;
        // In a closed loop the chord has no length, so distance is taken to the start point. In
        // the last case (4.4, 3.6) is 5.69 away and beats (4, 4) at 5.66; measured against the new
        // chord, (4, 4) is only 0.56 off and is dropped.
        Points expected;
    } cases[] = {
        {"a bump below epsilon", {{0, 0}, {1, 0.5}, {2, 0}}, 1.2, {{0, 0}, {2, 0}}},
        {"a bump above epsilon", {{0, 0}, {1, 0.5}, {2, 0}}, 0.4, {{0, 0}, {1, 0.5}, {2, 0}}},
        {"a distance equal to epsilon does not split", {{0, 0}, {1, 0.5}, {2, 0}}, 0.5, {{0, 0}, {2, 0}}},
        {"the first of equal maxima splits",
         {{0, 0}, {5, 3}, {10, 3}, {15, 0}},
         2,
         {{0, 0}, {5, 3}, {15, 0}}},
        {"two points unchanged", {{0, 0}, {9, 9}}, 5, {{0, 0}, {9, 9}}},
        {"collinear with epsilon 0", {{0, 0}, {1, 0}, {2, 0}}, 0, {{0, 0}, {2, 0}}},
        {"a closed loop measures to its start",
         {{0, 0}, {4, 0}, {4, 4}, {0, 0}},
         1,
         {{0, 0}, {4, 0}, {4, 4}, {0, 0}}},
        {"a closed loop with a point near the chord",
         {{0, 0}, {4, 4}, {4.4, 3.6}, {0, 0}},
         1,
         {{0, 0}, {4.4, 3.6}, {0, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FreehandBody::simplified(c.input, c.epsilon), c.expected) << c.name;
}

TEST(FreehandBody, BoundingBox) {
    // No points must give the zero rectangle, as there is no minimum or maximum to build one from.
    EXPECT_EQ(FreehandBody::boundingBox(Points{}), ImageRect::zero);
    EXPECT_EQ(FreehandBody::boundingBox(Points{{3, 4}}), ImageRect(3, 4, 0, 0));
    EXPECT_EQ(FreehandBody::boundingBox(Points{{3, 4}, {1, 9}, {5, 2}}), ImageRect(1, 2, 4, 7));
}

TEST(StrokeBodies, HitTests) {
    const FreehandBody dot(Points{{10, 10}});
    // The reach of 2 is half the stroke width plus the tolerance, 1 + 1, and the limit itself
    // still counts as a hit.
    EXPECT_EQ(dot.hitTest({12, 10}, 1, style(2)), HitResult::body());
    EXPECT_EQ(dot.hitTest({12.1, 10}, 1, style(2)), std::nullopt);
    EXPECT_EQ(FreehandBody().hitTest({0, 0}, 100, style(2)), std::nullopt);

    const HighlighterBody marker(Points{{0, 0}, {100, 0}});
    // The marker is six stroke widths wide: 6 × 4 / 2 + 2 = 14.
    EXPECT_EQ(marker.hitTest({50, 14}, 2, style(4)), HitResult::body());
    EXPECT_EQ(marker.hitTest({50, 14.1}, 2, style(4)), std::nullopt);
    // A single point is a dot for the pen but nothing for the marker, whatever the tolerance.
    EXPECT_EQ(HighlighterBody(Points{{0, 0}}).hitTest({0, 0}, 100, style(4)), std::nullopt);
}

TEST(StrokeBodies, BoundsAndEditsWithoutHandles) {
    const FreehandBody pen(Points{{0, 0}, {10, 5}});
    const HighlighterBody marker(Points{{0, 0}, {10, 5}});
    const CounterBody counter({100, 100}, 3);
    const HandleEdit edit{HandleRole::corner(HandleRole::Corner::topLeft), {1, 1}, false};
    // The points span 10 by 5; the pen adds 10 on each side, giving 30 by 25, and the marker adds
    // 12, which covers the 9 of its half width.
    EXPECT_EQ(pen.dirtyBounds(style(3)), ImageRect(-10, -10, 30, 25));
    EXPECT_EQ(marker.dirtyBounds(style(3)), ImageRect(-12, -12, 34, 29));
    EXPECT_TRUE(pen.handles(style(3)).empty() && marker.handles(style(3)).empty() &&
                counter.handles(style(3)).empty());
    // These bodies offer no handles, so a corner edit that reaches them all the same must change
    // nothing.
    EXPECT_EQ(pen.applying(edit, style(3)), pen);
    EXPECT_EQ(marker.applying(edit, style(3)), marker);
    EXPECT_EQ(counter.applying(edit, style(3)), counter);
    EXPECT_EQ(pen.translated({1, 2}).points, (Points{{1, 2}, {11, 7}}));
    EXPECT_EQ(counter.translated({1, 2}), CounterBody({101, 102}, 3));
}

TEST(CounterBody, RadiusBoundsAndHit) {
    // The radius is 0.9 of the font size but at least 14: size 10 would give 9 and is raised to
    // 14, size 40 gives 36.
    EXPECT_EQ(CounterBody::radius(style(2, FillMode::none, StrokeDash::solid, RGBAColor::red, 10)), 14);
    EXPECT_EQ(CounterBody::radius(style(2, FillMode::none, StrokeDash::solid, RGBAColor::red, 40)), 36);
    const CounterBody counter({100, 100}, 1);
    const auto large = style(2, FillMode::none, StrokeDash::solid, RGBAColor::red, 40);
    EXPECT_EQ(counter.bounds(), ImageRect(74, 74, 52, 52));
    // Radius 36 plus a margin of 6 makes 42 to each side: 100 − 42 = 58, and 84 across.
    EXPECT_EQ(counter.dirtyBounds(large), ImageRect(58, 58, 84, 84));
    const auto small = style(2, FillMode::none, StrokeDash::solid, RGBAColor::red, 10);
    EXPECT_EQ(counter.hitTest({114, 100}, 0, small), HitResult::body());
    EXPECT_EQ(counter.hitTest({114.1, 100}, 0, small), std::nullopt);
    const auto twenty = style(2, FillMode::none, StrokeDash::solid, RGBAColor::red, 20);
    EXPECT_EQ(counter.hitTest({118, 100}, 0, twenty), HitResult::body());
}

TEST(CounterBody, DrawsADiscInTheStyleColourWithAWhiteRingAndNumber) {
    test::requireAnnotationFont();
    const auto s = style(2, FillMode::none, StrokeDash::dashed, RGBAColor::blue, 10);
    const QImage image = render(CounterBody({30, 30}, 7), s, 60, 60);
    // Inside the disc, off the digit: the style colour.
    test::expectColor(image, 30 - 10, 30, 38, 122, 242, 255);
    // The ring (radius 14, inset by 1, 2 wide) is white.
    test::expectColor(image, 30 + 12, 30, 255, 255, 255, 255);
    // The disc ends at 14 from the centre, so a pixel 17 away must be untouched.
    EXPECT_EQ(alphaAt(image, 30 + 17, 30), 0);
}

TEST(HighlighterBody, MultipliesASquareCappedMarkerSixWidthsWide) {
    QImage image(60, 30, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const auto s = style(2, FillMode::none, StrokeDash::dotted, RGBAColor::black);
    // Drawn straight onto opaque white, because multiplying shows its effect only against a
    // backdrop.
    HighlighterBody(Points{{20, 15}, {40, 15}})
        .draw(painter, s, RenderContext{PixelScale(1), false, ImageRect(0, 0, 60, 30)});
    painter.end();
    // White × 0.38 black: 255 × 0.62.
    EXPECT_NEAR(image.pixelColor(30, 15).red(), 158, 3);
    EXPECT_NEAR(image.pixelColor(15, 15).red(), 158, 3); // the square cap reaches 6 beyond the end
    EXPECT_NEAR(image.pixelColor(30, 19).red(), 158, 3); // 12 wide
    // The band ends at y = 15 + 6 = 21 and the cap at x = 20 − 6 = 14, so this pixel and the next
    // lie just outside and stay white.
    EXPECT_EQ(image.pixelColor(30, 22).red(), 255);
    EXPECT_EQ(image.pixelColor(12, 15).red(), 255);
}

TEST(FreehandBody, DrawsASmoothCurveThroughItsPoints) {
    // The curve agrees with a Catmull-Rom spline whose end points count twice. The middle of the
    // first piece is then (−10 + 9 × 10 + 9 × 30 − 50) / 16 = 18.75 across and (−10 + 90 + 90 −
    // 30) / 16 = 8.75 down.
    const FreehandBody pen(Points{{10, 10}, {30, 10}, {50, 30}});
    const QImage image = render(pen, style(3), 60, 40);
    EXPECT_GT(alphaAt(image, 30, 10), 200);
    EXPECT_GT(alphaAt(image, 50, 30), 100);
    // The first piece bows towards the next point: its middle is at (18.75, 8.75), not on the chord.
    EXPECT_GT(alphaAt(image, 18, 8), 200);
    EXPECT_EQ(alphaAt(image, 30, 30), 0);
    EXPECT_TRUE(test::clearOutside(render(FreehandBody(), style(3), 20, 20), 0, 0, 0, 0));
}

TEST(FreehandBody, TheDirtyBoundsHoldTheCurveWhereItSwingsOutBetweenItsPoints) {
    // A right-angled turn: the piece before the corner bows 22 px above the first point's row.
    const FreehandBody pen(Points{{100, 100}, {400, 100}, {400, 400}, {100, 400}});
    // A margin of 10 around the points alone would stop at y = 90 and cut off the bow, which rises
    // to about 78.
    const ImageRect dirty = pen.dirtyBounds(style(1));
    const QImage image = render(pen, style(1), 500, 500);
    EXPECT_TRUE(test::clearOutside(image, int(std::floor(dirty.minX().value)),
                                   int(std::floor(dirty.minY().value)), int(std::ceil(dirty.maxX().value)),
                                   int(std::ceil(dirty.maxY().value))));
    EXPECT_GT(alphaAt(image, 250, 80), 0); // the bow is really there
}

TEST(FreehandBody, TheCurveBoundsHugTheStrokeAsDrawn) {
    // The right-angled turn again, and a zigzag of sparse points: the outline of a selected stroke goes
    // round what is drawn, bows included, and no farther.
    for (const Points& points : {Points{{100, 100}, {400, 100}, {400, 400}, {100, 400}},
                                 Points{{60, 300}, {140, 120}, {220, 380}, {300, 110}, {380, 360}}}) {
        const FreehandBody pen(points);
        const QImage image = render(pen, style(2), 500, 500);
        // Starts null, and uniting a null rectangle with a pixel gives just that pixel.
        QRect drawn;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (alphaAt(image, x, y) > 0) drawn |= QRect(x, y, 1, 1);
        const QRectF curve = pen.curveBounds().toQRectF();
        // The stroke reaches 1 past the centre line, and antialiasing one pixel more.
        EXPECT_NEAR(curve.left(), drawn.left(), 2.5);
        EXPECT_NEAR(curve.top(), drawn.top(), 2.5);
        // QRect::right() is the last column inside, one less than the edge that QRectF reports,
        // hence the + 1 here and for the bottom.
        EXPECT_NEAR(curve.right(), drawn.right() + 1, 2.5);
        EXPECT_NEAR(curve.bottom(), drawn.bottom() + 1, 2.5);
    }
}

} // namespace
} // namespace kp
