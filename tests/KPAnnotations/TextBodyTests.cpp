/*
 * Checks text labels from the font up to the finished picture. TextRenderer measures a line, the
 * label adds padding to get its box, and the box in turn decides bounds, hits, background and
 * where the pointer starts. Most expected values are therefore computed from a fresh measurement
 * or from the box itself, not written as fixed pixel numbers. The drawing tests then look for ink
 * inside and outside that box.
 */
#include "KPAnnotations/TextBody.h"
#include "KPAnnotations/TextRenderer.h"
#include "RenderProbe.h"

#include <QFontInfo>
#include <gtest/gtest.h>

namespace kp {
namespace {

using Corner = HandleRole::Corner;
using test::alphaAt;
using test::clearOutside;
using test::render;
using test::requireAnnotationFont;
using test::style;

// Runs the font check ahead of each test, because line heights, glyph rows and the ratio to the em
// hold for the annotation font and not for a substitute.
class TextBodyTest : public ::testing::Test {
protected:
    void SetUp() override { requireAnnotationFont(); }
};

TEST_F(TextBodyTest, FontIsInterSemiBoldWithoutHinting) {
    const QFont font = TextRenderer::font(20.5, true);
    // QFontInfo tells which font was really matched, whereas QFont only repeats the request, so a
    // fallback family or weight would show up here.
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), "Inter");
    EXPECT_EQ(info.weight(), QFont::DemiBold);
    EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
    EXPECT_EQ(QFontInfo(TextRenderer::font(20, false)).weight(), QFont::Normal);
}

TEST_F(TextBodyTest, MeasuresAreFractionalAndScaleWithTheSize) {
    const QSizeF at20 = TextRenderer::measure("Kestrapix 42", 20);
    const QSizeF at40 = TextRenderer::measure("Kestrapix 42", 40);
    const QSizeF at20half = TextRenderer::measure("Kestrapix 42", 20.5);
    EXPECT_GT(at20.width(), 100);
    EXPECT_NEAR(at40.width(), 2 * at20.width(), 0.1);
    EXPECT_NEAR(at40.height(), 2 * at20.height(), 0.1);
    // Size 20.5 must fall strictly between 20 and 21; if sizes were rounded to whole numbers, it
    // would equal one of them.
    EXPECT_GT(at20half.width(), at20.width());
    EXPECT_LT(at20half.width(), TextRenderer::measure("Kestrapix 42", 21).width());
    // Inter's ascent plus descent is about 1.21 em.
    EXPECT_NEAR(at20.height() / 20, 1.21, 0.05);
    // A space has a width of its own; trailing spaces count.
    EXPECT_GT(TextRenderer::measure(" ", 20).width(), 0);
    EXPECT_GT(TextRenderer::measure("a ", 20).width(), TextRenderer::measure("a", 20).width());
}

TEST_F(TextBodyTest, SizeBoxAndBounds) {
    const TextBody label("Hello", {10, 20});
    const QSizeF line = TextRenderer::measure("Hello", 14);
    const ImageSize size = label.size(style(1, FillMode::none, StrokeDash::solid, RGBAColor::red, 14));
    // The padding is 10 at each side and 7 above and below. It does not shrink with text smaller
    // than 28: at size 14 it is still 20 and 14 in total.
    EXPECT_DOUBLE_EQ(size.width.value, line.width() + 20);
    EXPECT_DOUBLE_EQ(size.height.value, line.height() + 14);
    EXPECT_EQ(label.box(style(1, FillMode::none, StrokeDash::solid, RGBAColor::red, 14)),
              ImageRect(ImagePoint(10, 20), size));
    // The bounds are measured at 28 whatever the style.
    EXPECT_NE(label.bounds(), label.box(style(1, FillMode::none, StrokeDash::solid, RGBAColor::red, 14)));
    EXPECT_EQ(label.bounds(), label.box(style(1, FillMode::none, StrokeDash::solid, RGBAColor::red, 28)));

    const TextBody empty("", {0, 0});
    // An empty label is measured as one space, so its box keeps the height of a line and can still
    // be seen and grabbed.
    EXPECT_EQ(empty.size(style(1)), TextBody(" ", {0, 0}).size(style(1)));

    // On an image of scale 2 the default 28 becomes 56: the box, padding included, is exactly twice as
    // large, as strokes are.
    const auto at = [&](double fontSize) {
        return label.size(style(1, FillMode::none, StrokeDash::solid, RGBAColor::red, fontSize));
    };
    // Above 28 the padding grows by fontSize / 28, so at 56 it is 20 at each side and 14 above and
    // below. With a fixed padding the box would be less than twice as large.
    EXPECT_NEAR(at(56).width.value, 2 * at(28).width.value, 1e-6);
    EXPECT_NEAR(at(56).height.value, 2 * at(28).height.value, 1e-6);
}

TEST_F(TextBodyTest, HandlesEditsAndTranslation) {
    TextBody label("Hi", {10, 20});
    EXPECT_EQ(label.handles(style(1)),
              (std::vector<Handle>{{HandleRole::corner(Corner::topLeft), {10, 20}}}));
    // An endpoint edit gives a target to a label that had none, at exactly the position passed in.
    // The second handle exists only from then on.
    const TextBody pointed = label.applying({HandleRole::endpoint(true), {200, 5}, true}, style(1));
    EXPECT_EQ(pointed.target, ImagePoint(200, 5));
    EXPECT_EQ(pointed.origin, label.origin);
    EXPECT_EQ(pointed.handles(style(1)).size(), 2u);
    EXPECT_EQ(pointed.handles(style(1))[1], (Handle{HandleRole::endpoint(false), {200, 5}}));
    // Any corner moves the origin, not that corner.
    const TextBody moved =
        pointed.applying({HandleRole::corner(Corner::bottomRight), {50, 60}, false}, style(1));
    EXPECT_EQ(moved.origin, ImagePoint(50, 60));
    EXPECT_EQ(moved.target, pointed.target);
    // A label has no bend, so an edit with that role leaves it as it was.
    EXPECT_EQ(pointed.applying({HandleRole::bend(), {0, 0}, false}, style(1)), pointed);
    EXPECT_EQ(pointed.translated({1, 2}), TextBody("Hi", {11, 22}, ImagePoint(201, 7)));
    // A missing target has to stay missing; treating it as (0, 0) would make a pointer appear
    // after a move.
    EXPECT_EQ(label.translated({1, 2}).target, std::nullopt);
    EXPECT_NE(label, pointed);
}

TEST_F(TextBodyTest, HitTestIsTheBoxOutsetByTheTolerance) {
    const TextBody label("Hi", {10, 20}, ImagePoint(300, 300));
    const AnnotationStyle s = style(1);
    const ImageRect box = label.box(s);
    // This point is also a corner of the box, so the handle has to be tried before the body.
    EXPECT_EQ(label.hitTest({10, 20}, 2, s), HitResult::handle(HandleRole::corner(Corner::topLeft)));
    EXPECT_EQ(label.hitTest({301, 300}, 2, s), HitResult::handle(HandleRole::endpoint(false)));
    EXPECT_EQ(label.hitTest({box.maxX().value + 1.9, box.midY().value}, 2, s), HitResult::body());
    // The right edge of the outset box is exclusive: 1.9 beyond the label hits, exactly 2 does
    // not.
    EXPECT_EQ(label.hitTest({box.maxX().value + 2, box.midY().value}, 2, s), std::nullopt);
    EXPECT_EQ(label.hitTest({200, 200}, 2, s), std::nullopt); // the pointer is not hit-tested
}

TEST_F(TextBodyTest, DirtyBoundsReachTheTarget) {
    const TextBody label("Hi", {0, 0}, ImagePoint(150, 20));
    const AnnotationStyle s = style(2);
    const ImageRect box = label.box(s);
    // The target at x = 150 stretches the box to the right, while its y = 20 lies within the
    // height of the box and adds nothing. The margin of 10 on each side then makes the 20 in both
    // sizes.
    EXPECT_EQ(label.dirtyBounds(s), ImageRect(-10, -10, 150 + 20, box.height().value + 20));
    EXPECT_EQ(TextBody("Hi", {0, 0}).dirtyBounds(s), box.outsetBy(10));
}

TEST_F(TextBodyTest, DrawsUprightGlyphsInsideThePaddedBox) {
    const TextBody label("T", {10, 10});
    const AnnotationStyle s = style(1, FillMode::none, StrokeDash::solid, RGBAColor::blue, 40);
    const ImageRect box = label.box(s);
    const QImage image = render(label, s, 120, 90);
    // Glyph ink only within the line inside the padding, which grows with text above 28 as the text does.
    const double k = 40.0 / 28;
    // With k ≈ 1.43 the line starts near (24.3, 20). Truncating here and adding 1 at the far sides
    // rounds the area outwards, so glyph pixels cut by its border are not counted as stray ink.
    const int left = int(10 + 10 * k), top_ = int(10 + 7 * k);
    EXPECT_TRUE(clearOutside(image, left, top_, int(box.maxX().value - 10 * k) + 1,
                             int(box.maxY().value - 7 * k) + 1));
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only pixels more than half covered count, which keeps faint antialiased edges from
            // shifting the top and bottom rows.
            if (alphaAt(image, x, y) > 128) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
    }
    // Stops the test here, since the rows used below would be negative without any ink.
    ASSERT_GE(top, 0) << "no glyph drawn";
    // Used one row in from the top and the bottom of the glyph, where the edge rows with partial
    // coverage cannot distort the count.
    auto inkInRow = [&](int y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += alphaAt(image, x, y) > 128;
        return n;
    };
    // A "T" stands upright: its bar is at the top.
    EXPECT_GT(inkInRow(top + 1), 3 * inkInRow(bottom - 1));
    // The baseline lies ascent below the top of the line.
    const TextLine line = TextRenderer::line("T", 40, Qt::black);
    // A "T" has no part below the baseline, so its last inked row ends there; bottom + 1 is the
    // lower edge of that row.
    EXPECT_NEAR(bottom + 1, 10 + 7 * k + line.ascent, 1.5);
}

TEST_F(TextBodyTest, BackgroundIsOpaqueAndTextTurnsWhite) {
    const AnnotationStyle s =
        style(1, FillMode::none, StrokeDash::solid, RGBAColor::green.withAlpha(0.5), 30);
    const TextBody label("HH", {4, 4}, std::nullopt, true);
    const QImage image = render(label, s, 120, 70);
    // The box starts at x = 4 and its padding at size 30 is about 10.7, so x = 8 shows bare
    // background and no glyph.
    test::expectColor(image, 8, 20, 51, 189, 92, 255); // the colour's own alpha does not take part
    // One pure white pixel is enough: glyph edges blend with the green, and only fully covered
    // pixels reach 255.
    bool white = false;
    for (int y = 0; y < image.height() && !white; ++y)
        for (int x = 0; x < image.width() && !white; ++x)
            white = image.pixelColor(x, y) == QColor(255, 255, 255);
    EXPECT_TRUE(white);

    // Without background the glyphs are in the style colour, and no white appears.
    const QImage plain = render(TextBody("HH", {4, 4}), s, 120, 70);
    EXPECT_EQ(alphaAt(plain, 8, 20), 0);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            ASSERT_LT(plain.pixelColor(x, y).red(), 100);

    // An empty label draws no glyphs but still its background.
    const QImage empty = render(TextBody("", {4, 4}, std::nullopt, true), s, 120, 70);
    // The box of an empty label is that of a space, so the same pixel is still inside it.
    EXPECT_EQ(alphaAt(empty, 8, 20), 255);
    EXPECT_EQ(alphaAt(render(TextBody("", {4, 4}), s, 120, 70), 8, 20), 0);
}

TEST_F(TextBodyTest, PointerFromTheNearestBoxPointToTheTarget) {
    const AnnotationStyle s = style(1, FillMode::none, StrokeDash::solid, RGBAColor::red, 20);
    const TextBody label("Hi", {10, 10});
    const ImageRect box = label.box(s);
    // With the target at this height the nearest point of the box is straight across on its right
    // edge, and the pointer runs level.
    const double midY = box.midY().value;
    const int right = int(box.maxX().value);

    // A target inside the box, or 1 outside its edge, draws no pointer.
    for (double outside : {-5.0, 1.0}) {
        const TextBody near("Hi", {10, 10}, ImagePoint(box.maxX().value + outside, midY));
        EXPECT_TRUE(clearOutside(render(near, s, 160, 80), 10, 10, right + 1, int(box.maxY().value) + 1))
            << outside;
    }
    // A target 40 to the right: a triangle based on the right edge, 2 × 5.6 wide at its base.
    const TextBody pointed("Hi", {10, 10}, ImagePoint(box.maxX().value + 40, midY));
    const QImage image = render(pointed, s, 160, 80);
    EXPECT_EQ(alphaAt(image, right + 2, int(midY)), 255);
    // The triangle narrows towards the target: 30 of 40 along, its half width is 5.6 × 10 / 40 =
    // 1.4, still enough to cover most of this pixel.
    EXPECT_GT(alphaAt(image, right + 30, int(midY)), 100);
    EXPECT_EQ(alphaAt(image, right + 2, int(midY) - 8), 0);
    // Uses 7 below but 8 above because a pixel extends downwards from its row number; both rows
    // then lie wholly beyond the 5.6 of the half base.
    EXPECT_EQ(alphaAt(image, right + 2, int(midY) + 7), 0);
    EXPECT_GT(alphaAt(image, right + 1, int(midY) - 5), 0);
}

} // namespace
} // namespace kp
