/*
 * Pins down the small value types that annotations are built from, and the shared rules for
 * dragging their handles. The first tests cover ordering, lookup tables, dash patterns, colours,
 * styles and the equality and hashing of roles. The later ones feed tables of cases to
 * applyBoxEdit and applyEndpointEdit, which take the old geometry and one edit and return the new
 * geometry. The last test goes straight to snappedToEighths and checks its rounding at the borders
 * between 45 degree steps.
 */
#include "KPAnnotations/AnnotationKind.h"
#include "KPAnnotations/AnnotationStyle.h"
#include "KPAnnotations/EditRules.h"
#include "KPAnnotations/HitResult.h"
#include "KPAnnotations/SnapCandidate.h"
#include "KPAnnotations/ZIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <unordered_set>

namespace kp {
namespace {

using Corner = HandleRole::Corner;

TEST(AnnotationValues, ZIndexBetweenAndOrder) {
    EXPECT_EQ(ZIndex::between({1}, {2}), ZIndex{1.5});
    // Equal neighbours leave no room between them, so the result equals both; a caller can't count
    // on a strictly larger value.
    EXPECT_EQ(ZIndex::between({3}, {3}), ZIndex{3});
    EXPECT_LT(ZIndex{1}, ZIndex{2});
    // 0.0 and -0.0 compare equal as doubles although their bits differ, so a hash of the raw bits
    // would break lookups in unordered containers.
    EXPECT_EQ(std::hash<ZIndex>{}(ZIndex{0.0}), std::hash<ZIndex>{}(ZIndex{-0.0}));
}

TEST(AnnotationValues, KindsTableAndRawValues) {
    EXPECT_EQ(allCases<AnnotationKind>.size(), 13u);
    EXPECT_EQ(fromRawValue<AnnotationKind>("Arrow"), std::nullopt); // the label is not the raw value
    EXPECT_EQ(fromRawValue<AnnotationKind>("imageOverlay"), AnnotationKind::imageOverlay);
    // One fewer than the kinds: the toolbar list doesn't hold all 13.
    EXPECT_EQ(toolbarTools.size(), 12u);
    EXPECT_EQ(toolbarTools.front(), AnnotationKind::arrow);
    EXPECT_EQ(toolbarTools.back(), AnnotationKind::ruler);
    // The label can differ from the enumerator's name, so neither can be derived from the other.
    EXPECT_EQ(label(AnnotationKind::conceal), "Blur");
    EXPECT_EQ(symbol(AnnotationKind::counter), "1.circle");
    EXPECT_EQ(shortcut(AnnotationKind::imageOverlay), "i");
    EXPECT_EQ(shortcut(AnnotationKind::ruler), "u");
    EXPECT_FALSE(isDrawable(AnnotationKind::imageOverlay));
    EXPECT_TRUE(isDrawable(AnnotationKind::text));
    // The set stores views, so the text returned by shortcut must outlive the loop step that
    // inserts it.
    std::unordered_set<std::string_view> keys;
    for (AnnotationKind kind : allCases<AnnotationKind>) {
        EXPECT_EQ(fromRawValue<AnnotationKind>(rawValue(kind)), kind);
        keys.insert(shortcut(kind));
    }
    // Two kinds sharing a key would collapse into one entry and leave 12.
    EXPECT_EQ(keys.size(), 13u) << "every kind needs its own tool key";
}

TEST(AnnotationValues, DashPatternsAndFillAlpha) {
    // At width 4 the dash is three widths long and the gap two; a dot is a tenth of a width with
    // the same gap. Multiplying by 4 is exact in binary, so 0.1 * 4 equals the literal 0.4 and no
    // tolerance is needed.
    EXPECT_EQ(pattern(StrokeDash::dashed, 4), (std::vector<double>{12, 8}));
    EXPECT_EQ(pattern(StrokeDash::dotted, 4), (std::vector<double>{0.4, 8}));
    EXPECT_TRUE(pattern(StrokeDash::solid, 4).empty());
    // A solid stroke has an empty pattern even at width zero.
    EXPECT_TRUE(pattern(StrokeDash::solid, 0).empty());
    EXPECT_EQ(alpha(FillMode::none), 0);
    EXPECT_EQ(alpha(FillMode::translucent), 0.25);
    EXPECT_EQ(alpha(FillMode::opaque), 1);
    EXPECT_EQ(fromRawValue<FillMode>("translucent"), FillMode::translucent);
    EXPECT_EQ(fromRawValue<StrokeDash>("Dotted"), std::nullopt);
}

TEST(AnnotationValues, ColoursAndStyles) {
    EXPECT_EQ(RGBAColor::palette.front(), RGBAColor::red);
    EXPECT_EQ(RGBAColor::palette.back(), RGBAColor::black);
    // Replaces the alpha and keeps the three colour components.
    EXPECT_EQ(RGBAColor::red.withAlpha(0.5), (RGBAColor{0.93, 0.21, 0.20, 0.5}));
    // Components out of range stay as they are in the model and are clamped only for painting.
    const RGBAColor bright{1.5, -0.2, 0.5, 2};
    EXPECT_EQ(bright.r, 1.5);
    // Each component is clamped on its own: 1.5 becomes 1, -0.2 becomes 0, 0.5 stays and the alpha
    // of 2 becomes 1.
    EXPECT_EQ(bright.toQColor(), QColor::fromRgbF(1, 0, 0.5f, 1));

    const AnnotationStyle s{RGBAColor::blue, 3, StrokeDash::dashed, FillMode::opaque, 18, 0.5};
    // Scaling touches the lengths, so width 3 becomes 6 and font size 18 becomes 36, while opacity
    // and colour carry over unchanged.
    const AnnotationStyle doubled = s.scaled(PixelScale(2));
    EXPECT_EQ(doubled.strokeWidth, 6);
    EXPECT_EQ(doubled.fontSize, 36);
    EXPECT_EQ(doubled.opacity, 0.5);
    EXPECT_EQ(doubled.color, s.color);
    EXPECT_NE(doubled, s);
    EXPECT_EQ(std::hash<AnnotationStyle>{}(s), std::hash<AnnotationStyle>{}(AnnotationStyle(s)));
}

TEST(AnnotationValues, HandleRolesHitResultsAndSnapCandidates) {
    EXPECT_EQ(HandleRole::corner(Corner::topLeft), HandleRole::corner(Corner::topLeft));
    EXPECT_NE(HandleRole::corner(Corner::topLeft), HandleRole::corner(Corner::topRight));
    EXPECT_NE(HandleRole::endpoint(true), HandleRole::endpoint(false));
    EXPECT_NE(HandleRole::vertex(0), HandleRole::vertex(1));
    EXPECT_EQ(HandleRole::bend(), HandleRole::bend());
    EXPECT_EQ(HandleRole::endpoint(true).asEndpoint(), true);
    EXPECT_EQ(HandleRole::bend().asCorner(), std::nullopt);
    // Six entries with bottomRight given twice leave five. The two endpoints must count as
    // separate roles, so the flag takes part in equality as well as the role's type.
    const std::unordered_set<HandleRole> roles{HandleRole::corner(Corner::bottomRight),
                                               HandleRole::endpoint(true),
                                               HandleRole::endpoint(false),
                                               HandleRole::bend(),
                                               HandleRole::vertex(0),
                                               HandleRole::corner(Corner::bottomRight)};
    EXPECT_EQ(roles.size(), 5u);
    EXPECT_EQ(fromRawValue<Corner>("bottomLeft"), Corner::bottomLeft);

    EXPECT_EQ(HitResult::handle(HandleRole::bend()), HitResult::handle(HandleRole::bend()));
    EXPECT_NE(HitResult::handle(HandleRole::bend()), HitResult::body());
    EXPECT_TRUE(HitResult::body().isBody());

    using Axis = SnapCandidate::Axis;
    EXPECT_EQ((SnapCandidate{Axis::vertical, 3, std::nullopt}),
              (SnapCandidate{Axis::vertical, 3, std::nullopt}));
    EXPECT_NE((SnapCandidate{Axis::vertical, 3, std::nullopt}),
              (SnapCandidate{Axis::horizontal, 3, std::nullopt}));
    // A candidate that names an annotation differs from one without, even on the same axis and
    // position.
    EXPECT_NE((SnapCandidate{Axis::vertical, 3, AnnotationID(QUuid::createUuid())}),
              (SnapCandidate{Axis::vertical, 3, std::nullopt}));
}

// One row of the box table: a starting rectangle, the dragged corner or other role, where the
// pointer went, and the rectangle that must result. Rectangles are written as x, y, width, height,
// and the name identifies the row in a failure message.
struct BoxCase {
    const char* name;
    ImageRect rect;
    HandleRole role;
    ImagePoint location;
    bool constrain;
    ImageRect expected;
};

// The corner opposite the dragged one is the anchor and stays put, and the result is normalised,
// so dragging past the anchor flips the box instead of giving a negative size. Constraining makes
// a square whose side is the longer of the two distances, growing on each axis towards the
// pointer. For the square from topLeft, the anchor is (10, 10) and the pointer (-20, 5): the
// distances are 30 and 5, so the side is 30 and the origin (-20, -20). Roles other than corners
// return the rectangle unchanged.
TEST(AnnotationValues, BoxEditRule) {
    const ImageRect r(10, 10, 100, 50);
    const BoxCase cases[] = {
        {"bottomRight", r, HandleRole::corner(Corner::bottomRight), {60, 30}, false, {10, 10, 50, 20}},
        {"flipped past the anchor",
         r,
         HandleRole::corner(Corner::bottomRight),
         {0, 0},
         false,
         {0, 0, 10, 10}},
        {"constrained", r, HandleRole::corner(Corner::bottomRight), {60, 30}, true, {10, 10, 50, 50}},
        {"topLeft constrained", r, HandleRole::corner(Corner::topLeft), {100, 50}, true, {100, 50, 10, 10}},
        {"topRight", r, HandleRole::corner(Corner::topRight), {200, 0}, false, {10, 0, 190, 60}},
        {"bottomLeft", r, HandleRole::corner(Corner::bottomLeft), {0, 100}, false, {0, 10, 110, 90}},
        {"square from bottomRight",
         {0, 0, 10, 10},
         HandleRole::corner(Corner::bottomRight),
         {30, 20},
         true,
         {0, 0, 30, 30}},
        {"square from topLeft",
         {0, 0, 10, 10},
         HandleRole::corner(Corner::topLeft),
         {-20, 5},
         true,
         {-20, -20, 30, 30}},
        {"topLeft flipped",
         {0, 0, 10, 10},
         HandleRole::corner(Corner::topLeft),
         {15, 12},
         false,
         {10, 10, 5, 2}},
        {"endpoint ignored", r, HandleRole::endpoint(true), {0, 0}, false, r},
        {"bend ignored", r, HandleRole::bend(), {0, 0}, true, r},
        {"vertex ignored", r, HandleRole::vertex(2), {0, 0}, false, r},
    };
    // The comparison is exact, which works because the inputs are whole numbers and the rule needs
    // no trigonometry.
    for (const BoxCase& c : cases) {
        EXPECT_EQ(applyBoxEdit(c.rect, {c.role, c.location, c.constrain}), c.expected)
            << c.name << ": " << applyBoxEdit(c.rect, {c.role, c.location, c.constrain}).description();
    }
}

// One row of the endpoint table. Both resulting ends are listed, so that a row also proves that
// the end not being dragged stays where it was.
struct EndpointCase {
    const char* name;
    HandleRole role;
    ImagePoint location;
    bool constrain;
    ImagePoint start, end;
};

// A constrained drag turns the moved end around the other one to the nearest multiple of 45
// degrees and keeps its distance, rather than projecting the pointer onto that direction. The
// pointer (10, 3) lies at about 16.7 degrees, so it lands on the x axis at the full length
// sqrt(109), about 10.44, and not at 10.
TEST(AnnotationValues, EndpointRule) {
    const ImagePoint a(0, 0), b(50, 50);
    // The pointer (10, 9) is sqrt(100 + 81) from the start at about 42 degrees. Turned to 45
    // degrees, both coordinates are that length divided by sqrt 2, about 9.51.
    const double s181 = std::sqrt(181.0) / std::numbers::sqrt2;
    const EndpointCase cases[] = {
        {"start follows", HandleRole::endpoint(true), {7, -3}, false, {7, -3}, b},
        {"end follows", HandleRole::endpoint(false), {7, -3}, false, a, {7, -3}},
        {"end snaps to 0 degrees", HandleRole::endpoint(false), {10, 3}, true, a, {std::sqrt(109.0), 0}},
        {"end snaps to 45 degrees", HandleRole::endpoint(false), {10, 9}, true, a, {s181, s181}},
        {"start pivots on the end", HandleRole::endpoint(true), {50, 80}, true, {50, 80}, b},
        {"corner ignored", HandleRole::corner(Corner::topLeft), {1, 1}, true, a, b},
        {"bend ignored", HandleRole::bend(), {1, 1}, false, a, b},
    };
    for (const EndpointCase& c : cases) {
        const auto [s, e] = applyEndpointEdit(a, b, {c.role, c.location, c.constrain});
        // Snapping goes through angles and square roots, so coordinates are compared within a
        // small tolerance instead of exactly.
        EXPECT_NEAR(s.x.value, c.start.x.value, 1e-9) << c.name;
        EXPECT_NEAR(s.y.value, c.start.y.value, 1e-9) << c.name;
        EXPECT_NEAR(e.x.value, c.end.x.value, 1e-9) << c.name;
        EXPECT_NEAR(e.y.value, c.end.y.value, 1e-9) << c.name;
    }
}

TEST(AnnotationValues, ConstrainedAngleHalvesRoundAwayFromZero) {
    // Just past 22.5 degrees either way goes to ±45; just short stays at 0.
    const double length = 10;
    struct Case {
        double degrees;
        double expected;
    };
    // The angle is rounded in steps of 45 degrees: 22.49 is just under half a step and gives 0,
    // while -112.6 is about -2.502 steps, which rounds to -3 and so to -135. The negative rows
    // mirror the positive ones to catch rounding that always goes up or down.
    for (const Case c : {Case{22.51, 45}, Case{-22.51, -45}, Case{22.49, 0}, Case{-22.49, 0}, Case{180, 180},
                         Case{-112.6, -135}}) {
        const double rad = c.degrees * std::numbers::pi / 180;
        const ImagePoint moved = snappedToEighths({0, 0}, {length * std::cos(rad), length * std::sin(rad)});
        const double got = std::atan2(moved.y.value, moved.x.value) * 180 / std::numbers::pi;
        EXPECT_NEAR(got, c.expected, 1e-9) << c.degrees;
        // Snapping may change the direction but not the length.
        EXPECT_NEAR(std::hypot(moved.x.value, moved.y.value), length, 1e-9);
    }
    // Exactly half a step: atan2(1, 1 + sqrt 2) is 22.5 degrees.
    const ImagePoint half = snappedToEighths({0, 0}, {1 + std::numbers::sqrt2, 1});
    // Half a step must round to a whole one, giving pi / 4; rounding halves to the nearest even
    // number would give 0 instead.
    EXPECT_NEAR(std::atan2(half.y.value, half.x.value), std::numbers::pi / 4, 1e-9);
}

} // namespace
} // namespace kp
