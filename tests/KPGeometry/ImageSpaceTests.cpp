/*
 * Covers the image-space value types: points, vectors, sizes and rectangles measured in image
 * pixels. Rectangles are half-open and are not normalised when built from four numbers, and the
 * intersection and union rules treat empty rectangles specially. Later tests check conversions to
 * and from Qt types, rounding, hashing, text and JSON, where a missing key and a value of the
 * wrong kind raise different exceptions.
 */
#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/ImageSize.h"
#include "KPGeometry/ImageVector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

namespace kp {

// Must stay outside the unnamed namespace below, or argument-dependent lookup from gtest would not
// find it.
void PrintTo(const ImageRect& r, std::ostream* os) {
    *os << r.description();
}
void PrintTo(const ImagePoint& p, std::ostream* os) {
    *os << p.description();
}

namespace {

using Json = nlohmann::ordered_json;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ImageRect, HalfOpenContainment) {
    const ImageRect r(0, 0, 10, 10);
    struct Case {
        ImagePoint p;
        bool expected;
    };
    // The left and top edges belong to the rectangle, the right and bottom edges do not, so tiles
    // laid side by side never share a point. NaN in either coordinate is outside.
    const Case cases[] = {
        {{0, 0}, true},       {{9.999, 9.999}, true}, {{10, 5}, false},  {{5, 10}, false},
        {{-0.001, 5}, false}, {{nan, 5}, false},      {{5, nan}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.contains(c.p), c.expected) << c.p.description();
    EXPECT_FALSE(ImageRect(nan, 0, 10, 10).contains({5, 5}));
}

TEST(ImageRect, IntersectionRules) {
    struct Case {
        ImageRect a, b;
        bool intersects;
        ImageRect intersection;
    };
    // The last case overlaps in x from 0 to 2 and in y from -5 to 5, hence {0, -5, 2, 10}. An
    // intersection without area comes back as zero, not as an empty rectangle at the place of
    // contact.
    const Case cases[] = {
        // Sharing only an edge is no overlap.
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false, ImageRect::zero},
        // A zero-width rectangle inside overlaps strictly but leaves no area.
        {{0, 0, 10, 10}, {5, 2, 0, 4}, true, ImageRect::zero},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, false, ImageRect::zero},
        {{-5, -5, 10, 10}, {0, -10, 2, 20}, true, {0, -5, 2, 10}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.intersects) << c.a.description() << c.b.description();
        // The test must not depend on which rectangle is asked.
        EXPECT_EQ(c.b.intersects(c.a), c.intersects);
        EXPECT_EQ(c.a.intersection(c.b), c.intersection) << c.a.description() << c.b.description();
        // clamped gives the same result as intersection, including zero for rectangles that do not
        // meet.
        EXPECT_EQ(c.a.clamped(c.b), c.intersection);
    }
}

TEST(ImageRect, UnionRules) {
    struct Case {
        ImageRect a, b, expected;
    };
    const ImageRect r(3, 4, 5, 6);
    // An empty side is ignored wherever it lies, so {100, 100, 0, 7} does not stretch r. If both
    // are empty, the argument is returned, as the fourth case shows.
    const Case cases[] = {
        {ImageRect::zero, r, r},
        {r, ImageRect::zero, r},
        {r, {100, 100, 0, 7}, r},
        {{0, 0, 0, 5}, {3, 3, 0, 0}, {3, 3, 0, 0}},
        {{0, 0, 2, 2}, {4, 1, 2, 2}, {0, 0, 6, 3}},
        {{-2, -2, 1, 1}, {1, 1, 1, 1}, {-2, -2, 4, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.united(c.b), c.expected);
}

TEST(ImageRect, UnionOfSequence) {
    EXPECT_EQ(unioned(std::vector<ImageRect>{}), ImageRect::zero);
    // A lone empty rectangle keeps its position and does not collapse to zero.
    EXPECT_EQ(unioned(std::vector<ImageRect>{{5, 5, 0, 0}}), ImageRect(5, 5, 0, 0));
    // The middle rectangle has no width and is skipped. If it counted, the union would reach down
    // to y 8 instead of 3.
    EXPECT_EQ(unioned(std::vector<ImageRect>{{0, 0, 2, 2}, {5, 5, 0, 3}, {4, 1, 2, 2}}),
              ImageRect(0, 0, 6, 3));
    // With nothing but empty rectangles the last one is returned as it stands, negative width
    // included. This matches joining them in order with united.
    EXPECT_EQ(unioned(std::vector<ImageRect>{{1, 1, 0, 0}, {2, 2, -1, 3}}), ImageRect(2, 2, -1, 3));
}

TEST(ImageRect, ConstructionAndDerivedValues) {
    EXPECT_EQ(ImageRect(ImagePoint(10, 2), ImagePoint(4, 8)), ImageRect(4, 2, 6, 6));
    EXPECT_EQ(ImageRect(ImageSize(3, 4)), ImageRect(0, 0, 3, 4));
    // Not normalised otherwise.
    const ImageRect negative(10, 10, -4, -2);
    EXPECT_EQ(negative.width(), ImagePx(-4));
    EXPECT_TRUE(negative.isEmpty());
    // The maximum is origin plus width, 10 - 4 = 6, so with a negative width it lies left of the
    // origin.
    EXPECT_EQ(negative.maxX(), ImagePx(6));

    const ImageRect r(10, 20, 300, 200);
    EXPECT_EQ(r.center(), ImagePoint(160, 120));
    // The inset applies to every side, so the origin moves by 5 and each dimension shrinks by 10.
    // An outset does the reverse.
    EXPECT_EQ(r.insetBy(5), ImageRect(15, 25, 290, 190));
    EXPECT_EQ(r.outsetBy(5), ImageRect(5, 15, 310, 210));
    EXPECT_EQ(r.offsetBy({-10, 5}), ImageRect(0, 25, 300, 200));
    // The edges are rounded, not the size: x spans 0.4 to 2.6 and grows to 0 to 3, y spans 0.6 to
    // 1.6 and grows to 0 to 2. Rounding the width 2.2 up on its own would happen to fit here, but
    // not in general.
    EXPECT_EQ(ImageRect(0.4, 0.6, 2.2, 1.0).integralOutward(), ImageRect(0, 0, 3, 2));
    // For negative origins the lower edge must go down, not towards zero: x from -0.5 to 0.5
    // becomes -1 to 1, and y from -1.5 to -0.5 becomes -2 to 0.
    EXPECT_EQ(ImageRect(-0.5, -1.5, 1, 1).integralOutward(), ImageRect(-1, -2, 2, 2));

    const QRectF q(1.5, 2, 3, 4);
    EXPECT_EQ(ImageRect(q).toQRectF(), q);
    EXPECT_EQ(ImageRect(q), ImageRect(1.5, 2, 3, 4));
    EXPECT_EQ(ImagePoint(QPointF(1, 2)), ImagePoint(1, 2));
    EXPECT_EQ(ImageSize(7, 8).toQSizeF(), QSizeF(7, 8));
}

TEST(ImageSpace, PointsVectorsAndSizes) {
    // Halves go away from zero in both directions, so -2.5 becomes -3.
    EXPECT_EQ(ImagePoint(2.5, -2.5).rounded(), ImagePoint(3, -3));
    EXPECT_EQ(ImageVector(0.5, -1.5).rounded(), ImageVector(1, -2));
    EXPECT_EQ(ImagePoint(1, 1).distance(ImagePoint(4, 5)), ImagePx(5));
    EXPECT_EQ(ImageVector(3, 4).length(), ImagePx(5));
    // Subtracting two points gives a vector, while adding or subtracting a vector gives another
    // point.
    EXPECT_EQ(ImagePoint(5, 7) - ImagePoint(2, 3), ImageVector(3, 4));
    EXPECT_EQ(ImagePoint(5, 7) + ImageVector(1, -1), ImagePoint(6, 6));
    EXPECT_EQ(ImagePoint(5, 7) - ImageVector(1, -1), ImagePoint(4, 8));
    EXPECT_EQ(ImageVector(1, 2) + ImageVector(3, 4), ImageVector(4, 6));
    EXPECT_EQ(-ImageVector(1, -2), ImageVector(-1, 2));
    EXPECT_EQ(ImageVector(1, 2) * 3, ImageVector(3, 6));

    // A zero height yields 0 instead of a division by zero, so callers get a finite ratio.
    EXPECT_EQ(ImageSize(3, 0).aspectRatio(), 0.0);
    EXPECT_EQ(ImageSize(3, 2).aspectRatio(), 1.5);
    EXPECT_TRUE(ImageSize(0, 5).isEmpty());
    // NaN counts as empty, which a bare width <= 0 check would miss.
    EXPECT_TRUE(ImageSize(nan, 5).isEmpty());
    EXPECT_FALSE(ImageSize(1, 1).isEmpty());
    EXPECT_EQ(ImageSize(100.5, 2.5).pixelWidth(), 101);
    EXPECT_EQ(ImageSize(100.5, 2.5).pixelHeight(), 3);
    // Negative sizes are rounded and not cut off at zero. The height is the largest double below
    // 0.5 and must give 0.
    EXPECT_EQ(ImageSize(-2.5, 0.49999999999999994).pixelWidth(), -3);
    EXPECT_EQ(ImageSize(-2.5, 0.49999999999999994).pixelHeight(), 0);
    EXPECT_EQ(ImageSize::fromPixels(1280, 800), ImageSize(1280, 800));
    EXPECT_EQ(ImageSize(4, 5).area(), 20.0);
    EXPECT_EQ(ImageSize(4, 5) * 0.5, ImageSize(2, 2.5));

    // A NaN field makes a value unequal to itself.
    EXPECT_FALSE(ImagePoint(nan, 0) == ImagePoint(nan, 0));
    // The rectangles are equal because 0.0 equals -0.0, so their hashes must agree too.
    EXPECT_EQ(std::hash<ImageRect>{}(ImageRect(0.0, 1, 2, 3)),
              std::hash<ImageRect>{}(ImageRect(-0.0, 1, 2, 3)));
    std::unordered_set<ImagePoint> points{{1, 2}, {1, 2}, {2, 1}};
    EXPECT_EQ(points.size(), 2u);
}

TEST(ImageSpace, Descriptions) {
    EXPECT_EQ(ImagePoint(12, 3.5).description(), "(12px, 3.5px)");
    // The leading arrow tells a vector from a point with the same numbers.
    EXPECT_EQ(ImageVector(4, -2).description(), "\u2192(4px, -2px)");
    EXPECT_EQ(ImageSize(1280, 800).description(), "1280px\u00D7800px");
    EXPECT_EQ(ImageRect(10, 20, 300, 200).description(), "[(10px, 20px) 300px\u00D7200px]");
}

TEST(ImageSpace, CodedForm) {
    const ImageRect r(10, 20.5, 300, -2);
    // The negative height is written and read back as it is; coding does not normalise either.
    EXPECT_EQ(Json(r).dump(), R"({"origin":{"x":10.0,"y":20.5},"size":{"width":300.0,"height":-2.0}})");
    EXPECT_EQ(Json(r).get<ImageRect>(), r);
    EXPECT_EQ(Json(ImageVector(4, -2)).dump(), R"({"dx":4.0,"dy":-2.0})");
    EXPECT_EQ(Json(ImageVector(4, -2)).get<ImageVector>(), ImageVector(4, -2));
    // Keys are looked up by name, so their order does not matter, and the next line shows that
    // unknown keys are ignored.
    EXPECT_EQ(Json::parse(R"({"y":2,"x":1})").get<ImagePoint>(), ImagePoint(1, 2));
    EXPECT_EQ(Json::parse(R"({"width":3,"height":4,"extra":true})").get<ImageSize>(), ImageSize(3, 4));

    struct Case {
        const char* text;
        bool typeError; // else a missing key
    };
    // The first case lacks "y" deep inside the origin, and the error still surfaces from decoding
    // the whole rectangle. Looking up a key in an array or a null is a type error, not a missing
    // key.
    const Case cases[] = {
        {R"({"origin":{"x":1},"size":{"width":1,"height":1}})", false},
        {R"({"origin":{"x":1,"y":2}})", false},
        {R"({"size":{"width":1,"height":1}})", false},
        {R"({"origin":{"x":1,"y":"2"},"size":{"width":1,"height":1}})", true},
        {R"({"origin":{"x":1,"y":2},"size":{"width":false,"height":1}})", true},
        {R"({"origin":[1,2],"size":{"width":1,"height":1}})", true},
        {R"({"origin":{"x":1,"y":2},"size":null})", true},
        {R"([1,2,3,4])", true},
    };
    for (const auto& c : cases) {
        const Json j = Json::parse(c.text);
        if (c.typeError)
            EXPECT_THROW(j.get<ImageRect>(), Json::type_error) << c.text;
        else
            EXPECT_THROW(j.get<ImageRect>(), Json::out_of_range) << c.text;
    }
    EXPECT_THROW(Json::parse(R"({"dx":1})").get<ImageVector>(), Json::out_of_range);
}

} // namespace
} // namespace kp
