/*
 * Checks the magnifier in two parts: the body, which holds a frame and a zoom and draws just the
 * outline, and the renderer, whose patch cuts the pixels to enlarge out of a base image. They meet
 * in sourceRect, the frame shrunk by the zoom about its centre, which decides what is cut.
 */
#include "KPAnnotations/MagnifierBody.h"
#include "KPAnnotations/MagnifierRenderer.h"
#include "RenderProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kp {
namespace {

using test::alphaAt;
using test::style;

TEST(MagnifierBody, ZoomIsAtLeastOnePointOne) {
    EXPECT_EQ(MagnifierBody(ImageRect(0, 0, 10, 10), 1.0, true).zoom, 1.1);
    EXPECT_EQ(MagnifierBody(ImageRect(0, 0, 10, 10), 2.5, true).zoom, 2.5);
    // Comparisons with NaN are false, so the lower limit must be applied in a way that replaces
    // it, or it would spread into sourceRect.
    EXPECT_EQ(MagnifierBody(ImageRect(0, 0, 10, 10), std::nan(""), true).zoom, 1.1);
    EXPECT_EQ(MagnifierBody(ImageRect(0, 0, 10, 10), 0, true).zoom, 1.1);
}

TEST(MagnifierBody, SourceRectAndPatch) {
    QImage pixels(100, 100, QImage::Format_RGBA8888_Premultiplied);
    // Red and green hold the pixel's own x and y, so a pixel of a crop tells where in the base it
    // came from.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            pixels.setPixelColor(x, y, QColor(x, y, 0));
    const RasterImage base(pixels, PixelScale(1));

    EXPECT_EQ(MagnifierBody(ImageRect(100, 100, 200, 100), 2, false).sourceRect(),
              ImageRect(150, 125, 100, 50));

    const MagnifierBody corner(ImageRect(-50, -50, 100, 100), 2, true);
    EXPECT_EQ(corner.sourceRect(), ImageRect(-25, -25, 50, 50));
    const auto patch = MagnifierRenderer::patch(corner, base);
    ASSERT_TRUE(patch);
    // The source runs from -25 to 25 on both axes, and only 0 to 25 lies on the image.
    EXPECT_EQ(patch->image.size(), ImageSize(25, 25));
    EXPECT_EQ(patch->rect, corner.rect); // the cut crop is stretched over the whole frame
    EXPECT_TRUE(patch->isCircular);

    const MagnifierBody fractional(ImageRect(0.5, 0.5, 40, 40), 40.0 / 20,
                                   false); // source (10.5, 10.5, 20, 20)
    const auto cut = MagnifierRenderer::patch(fractional, base);
    ASSERT_TRUE(cut);
    // The source from 10.5 to 30.5 is widened to whole pixels, 10 to 31, which makes 21 with (10,
    // 10) first.
    EXPECT_EQ(cut->image.size(), ImageSize(21, 21));
    EXPECT_EQ(cut->image.qImage().pixelColor(0, 0), QColor(10, 10, 0));

    EXPECT_FALSE(MagnifierRenderer::patch(MagnifierBody(ImageRect(300, 300, 50, 50), 2, true), base));
}

TEST(MagnifierBody, CircularResizesAsASquare) {
    const MagnifierBody circle(ImageRect(0, 0, 10, 10), 2.5, true);
    const HandleEdit drag{HandleRole::corner(HandleRole::Corner::bottomRight), {80, 30}, false};
    // A circle stays square although the edit's flag is false: the longer side, 80, wins over 30.
    EXPECT_EQ(circle.applying(drag, style(2)).rect, ImageRect(0, 0, 80, 80));
    MagnifierBody rounded = circle;
    rounded.isCircular = false;
    EXPECT_EQ(rounded.applying(drag, style(2)).rect, ImageRect(0, 0, 80, 30));
    EXPECT_EQ(circle.applying(drag, style(2)).zoom, 2.5);
}

TEST(MagnifierBody, HitsItsWholeBoxAndGrowsDirtyBoundsByTheStroke) {
    const MagnifierBody circle(ImageRect(0, 0, 100, 100), 2.5, true);
    EXPECT_EQ(circle.hitTest({3, 97}, 0, style(2)), HitResult::body()); // inside the box, outside the ellipse
    EXPECT_EQ(circle.hitTest({1, 1}, 1, style(2)),
              HitResult::handle(HandleRole::corner(HandleRole::Corner::topLeft)));
    EXPECT_EQ(circle.hitTest({101, 50}, 1, style(2)), std::nullopt);
    EXPECT_EQ(circle.dirtyBounds(style(3)), ImageRect(-12, -12, 124, 124));
}

TEST(MagnifierBody, CornerRadiusIsClampedToHalfTheFrame) {
    // The radius is 6 unless half the shorter side is less: 8/2 = 4, and a width of -4 counts as
    // 4, giving 2.
    EXPECT_EQ(MagnifierBody(ImageRect(0, 0, 100, 100), 2, false).drawnCornerRadius(), 6);
    EXPECT_EQ(MagnifierBody(ImageRect(0, 0, 8, 100), 2, false).drawnCornerRadius(), 4);
    EXPECT_EQ(MagnifierBody(ImageRect(0, 0, -4, 100), 2, false).drawnCornerRadius(), 2);
}

TEST(MagnifierBody, DrawsOnlyASolidFrame) {
    const auto dashed = style(2, FillMode::opaque, StrokeDash::dashed);
    const QImage rounded = test::render(MagnifierBody(ImageRect(10, 10, 40, 30), 2, false), dashed, 60, 50);
    // This range keeps away from the rounded corners, so a gap in it would have to come from a
    // dash.
    for (int x = 20; x < 40; ++x)
        ASSERT_GT(alphaAt(rounded, x, 10), 100) << x; // solid, whatever the dash
    EXPECT_EQ(alphaAt(rounded, 30, 25), 0);           // not filled
    EXPECT_EQ(alphaAt(rounded, 10, 10), 0);           // the corner is rounded
    const QImage circle = test::render(MagnifierBody(ImageRect(10, 10, 40, 40), 2, true), dashed, 60, 60);
    EXPECT_GT(alphaAt(circle, 30, 10), 100);
    EXPECT_EQ(alphaAt(circle, 12, 12), 0);
}

} // namespace
} // namespace kp
