/*
 * Exercises AnyAnnotationBody as a value that can hold a body of any annotation kind, then
 * Annotation, which pairs such a body with a z value and a style. The bodies come from shared
 * samples or are built in place, and are edited, moved, hit-tested, compared and painted through
 * the common interface. A body receives its style as an argument, while an Annotation supplies its
 * own, so the last test repeats the bounds and hit checks without passing one.
 */
#include "KPAnnotations/Annotation.h"
#include "RenderProbe.h"
#include "SampleAnnotations.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using test::style;

TEST(AnyAnnotationBody, EveryKindKeepsItsCaseThroughEditsAndMoves) {
    const auto bodies = test::sampleBodies();
    // The loop indexes allCases with the same counter, so a size mismatch has to stop the test
    // here. The samples must also stand in the order of the enumeration.
    ASSERT_EQ(bodies.size(), allCases<AnnotationKind>.size());
    // One edit for each handle role. The vertex edit has to stay last, because the loop below
    // picks it out as edits[3].
    const HandleEdit edits[] = {
        {HandleRole::corner(HandleRole::Corner::bottomRight), {300, 300}, false},
        {HandleRole::endpoint(true), {-5, -5}, true},
        {HandleRole::bend(), {10, 90}, false},
        {HandleRole::vertex(0), {1, 1}, false},
    };
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const AnnotationKind kind = allCases<AnnotationKind>[i];
        EXPECT_EQ(bodies[i].kind(), kind) << rawValue(kind);
        // The bodies also get edits for handles they lack, such as a corner edit on a line, and
        // must still come back as the same kind.
        for (const HandleEdit& edit : edits)
            EXPECT_EQ(bodies[i].applying(edit, style(2)).kind(), kind);
        // Every body ignores a vertex edit.
        EXPECT_EQ(bodies[i].applying(edits[3], style(2)), bodies[i]) << rawValue(kind);
        const AnyAnnotationBody moved = bodies[i].translated({10, -5});
        EXPECT_EQ(moved.kind(), kind);
        // A move shifts the origin by exactly the given vector and leaves the size alone; the
        // comparison has no tolerance.
        const ImageRect b = bodies[i].bounds(), m = moved.bounds();
        EXPECT_EQ(m.origin, b.origin + ImageVector(10, -5)) << rawValue(kind);
        EXPECT_EQ(m.size, b.size) << rawValue(kind);
        EXPECT_EQ(bodies[i].snapCandidates(AnnotationID()).size(), 6u);
    }
}

TEST(AnyAnnotationBody, DispatchedHitTestsAndDirtyBounds) {
    const AnyAnnotationBody line = LineBody({0, 0}, {100, 0});
    // The reach is the tolerance plus half the stroke, 3 + 4 / 2 = 5, and the limit itself still
    // hits, so 5 is a hit and 5.5 a miss.
    EXPECT_EQ(line.hitTest({50, 5}, 3, style(4)), HitResult::body());
    EXPECT_EQ(line.hitTest({50, 5.5}, 3, style(4)), std::nullopt);
    // This point lies about 1.4 from the start and 1 from the line, so both could match; the
    // handle wins over the body.
    EXPECT_EQ(line.hitTest({1, 1}, 3, style(4)), HitResult::handle(HandleRole::endpoint(true)));

    const AnyAnnotationBody counter = CounterBody({100, 100}, 1);
    const auto font = [](double size) {
        return test::style(2, FillMode::none, StrokeDash::solid, RGBAColor::red, size);
    };
    // The counter's reach depends on the font size: with zero tolerance it ends at 14 for size 10,
    // and at size 20 a point 18 away hits.
    EXPECT_EQ(counter.hitTest({114, 100}, 0, font(10)), HitResult::body());
    EXPECT_EQ(counter.hitTest({114.1, 100}, 0, font(10)), std::nullopt);
    EXPECT_EQ(counter.hitTest({118, 100}, 0, font(20)), HitResult::body());
    EXPECT_TRUE(counter.handles(font(10)).empty());

    // The expected outsets are worked out for stroke width 3, the width passed in the loop below:
    // the line gives 2 * 3 + 4 = 10, the magnifier 12 and the highlighter 12, while conceal and
    // spotlight are plain constants.
    const struct {
        AnyAnnotationBody body;
        double outset;
    } outsets[] = {
        {LineBody({0, 0}, {10, 10}), 2 * 3 + 4},
        {ConcealBody(ImageRect(0, 0, 10, 10), ConcealMode::blur, 1), 4},
        {SpotlightBody(ImageRect(0, 0, 10, 10), SpotlightBody::Shape::rectangle, 0.5), 8},
        {MagnifierBody(ImageRect(0, 0, 10, 10), 2, false), 2 * 3 + 6},
        {HighlighterBody({{0, 0}, {10, 10}}), 4 * 3},
    };
    for (const auto& c : outsets) {
        EXPECT_EQ(c.body.dirtyBounds(style(3)), c.body.bounds().outsetBy(ImagePx(c.outset)))
            << rawValue(c.body.kind());
    }
}

TEST(AnyAnnotationBody, TypedAccessorsAndEquality) {
    const auto bodies = test::sampleBodies();
    for (const AnyAnnotationBody& body : bodies) {
        // Each typed accessor must be filled for its own kind and empty for the other twelve,
        // hence the comparison of two booleans instead of a plain true.
        EXPECT_EQ(body.concealBody().has_value(), body.kind() == AnnotationKind::conceal);
        EXPECT_EQ(body.magnifierBody().has_value(), body.kind() == AnnotationKind::magnifier);
        EXPECT_EQ(body.imageOverlayBody().has_value(), body.kind() == AnnotationKind::imageOverlay);
    }
    // The same geometry in two kinds is two different bodies.
    EXPECT_NE(AnyAnnotationBody(RectangleBody(ImageRect(0, 0, 5, 5), 0)),
              AnyAnnotationBody(OvalBody(ImageRect(0, 0, 5, 5))));
    EXPECT_NE(AnyAnnotationBody(FreehandBody({{0, 0}})), AnyAnnotationBody(HighlighterBody({{0, 0}})));
}

TEST(AnyAnnotationBody, ConcealAndOverlayDrawNothingForExport) {
    for (const AnyAnnotationBody& body :
         {AnyAnnotationBody(ConcealBody(ImageRect(2, 2, 20, 20), ConcealMode::solid, 0)),
          AnyAnnotationBody(ImageOverlayBody(ImageRect(2, 2, 20, 20), "x", 1))}) {
        QImage image(30, 30, QImage::Format_RGBA8888_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before alpha can show what was
        // painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        body.draw(painter, style(4), RenderContext{PixelScale(1), true, ImageRect(0, 0, 30, 30)});
        // Checked between the two draws because they share one image; after the second, the guide
        // would hide a stray export pixel.
        EXPECT_TRUE(test::clearOutside(image, 0, 0, 0, 0));
        body.draw(painter, style(4), RenderContext{PixelScale(1), false, ImageRect(0, 0, 30, 30)});
        painter.end();
        // While editing, only the guide: a 1-pixel dashed outline.
        EXPECT_GT(test::alphaAt(image, 2, 2), 0);
        // The rectangle runs from 2 to 22, so 12 is its centre, and a clear pixel there shows that
        // the guide has no fill.
        EXPECT_EQ(test::alphaAt(image, 12, 12), 0);
    }
}

TEST(Annotation, EqualityAndOwnStyle) {
    const Annotation a = test::annotation(test::idStartingWith('1'), 2, LineBody({0, 0}, {100, 0}));
    Annotation moved = a;
    moved.z = ZIndex{3};
    EXPECT_EQ(a, Annotation(a));
    EXPECT_NE(a, moved);
    Annotation reshaped = a;
    reshaped.body = LineBody({0, 0}, {100, 1});
    EXPECT_NE(a, reshaped);
    // NaN is unequal to itself, so an annotation with such a z differs even from itself. Equality
    // must therefore compare the z values and take no shortcut for the same object.
    Annotation unordered = a;
    unordered.z = ZIndex{std::nan("")};
    EXPECT_NE(unordered, unordered);

    // Same geometry, wider stroke: the outset grows from 2 * 3.5 + 4 = 11 to 2 * 10 + 4 = 24, and
    // the reach from 4.75 to 3 + 5 = 8, which takes in the point 6 away.
    Annotation wide = a;
    wide.style.strokeWidth = 10;
    EXPECT_EQ(a.kind(), AnnotationKind::line);
    EXPECT_EQ(a.dirtyBounds(), a.bounds().outsetBy(ImagePx(2 * 3.5 + 4)));
    EXPECT_EQ(wide.dirtyBounds(), a.bounds().outsetBy(ImagePx(24)));
    EXPECT_EQ(a.hitTest({50, 6}, 3), std::nullopt); // 3 + 1.75
    EXPECT_EQ(wide.hitTest({50, 6}, 3), HitResult::body());
    EXPECT_EQ(a.handles().size(), 2u);
}

} // namespace
} // namespace kp
