/*
 * Pins down the single-number units ImagePx, LogicalPt and ViewPt, and PixelScale, which converts
 * between pixels and points. The tests cover text, rounding, arithmetic, hashing and JSON, with
 * weight on NaN, infinities, signed zeros and exact halves. A PixelScale made through its
 * constructor must be above zero, whereas decoding from JSON skips that check.
 */
#include "KPGeometry/GeometryUnits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace kp {
namespace {

using Json = nlohmann::ordered_json;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(GeometryUnits, Descriptions) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Lengths keep at most three decimals and drop trailing zeros, while a scale shows at least
    // one decimal. Rounding goes away from zero at a half, so -0.0005 gives -0.001. The sign of a
    // zero or a NaN is not shown, but that of an infinity is.
    const Case cases[] = {
        {ImagePx(12).description(), "12px"},
        {ImagePx(12.3456).description(), "12.346px"},
        {ImagePx(0.0004).description(), "0px"},
        {ImagePx(-0.0005).description(), "-0.001px"},
        {ImagePx(-3).description(), "-3px"},
        {ImagePx(0.5).description(), "0.5px"},
        {ImagePx(-0.125).description(), "-0.125px"},
        {LogicalPt(2.5).description(), "2.5pt"},
        {ViewPt(1e15).description(), "1000000000000000vp"},
        {ViewPt(-0.0).description(), "0vp"},
        {ImagePx(nan).description(), "nanpx"},
        {ImagePx(-nan).description(), "nanpx"},
        {ImagePx(inf).description(), "infpx"},
        {ImagePx(-inf).description(), "-infpx"},
        {ImagePx(1e19).description(), "10000000000000000000px"},
        {PixelScale::x2.description(), "2.0\u00D7"},
        {PixelScale(1.5).description(), "1.5\u00D7"},
        {PixelScale(0.1).description(), "0.1\u00D7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(GeometryUnits, RoundingRules) {
    struct Case {
        double value;
        RoundingRule rule;
        double expected;
    };
    using enum RoundingRule;
    // 0.49999999999999994 is the largest double below 0.5. Adding 0.5 to it yields exactly 1, so
    // rounding by floor(x + 0.5) would wrongly give 1. The halves tell the two nearest rules
    // apart: 2.5 becomes 3 or 2, while 3.5 becomes 4 under the even rule.
    const Case cases[] = {
        {2.5, toNearestOrAwayFromZero, 3},
        {-2.5, toNearestOrAwayFromZero, -3},
        {0.49999999999999994, toNearestOrAwayFromZero, 0},
        {0.5, toNearestOrAwayFromZero, 1},
        {2.4, toNearestOrAwayFromZero, 2},
        {2.5, toNearestOrEven, 2},
        {3.5, toNearestOrEven, 4},
        {-2.5, toNearestOrEven, -2},
        {-3.5, toNearestOrEven, -4},
        {2.6, toNearestOrEven, 3},
        {2.1, up, 3},
        {-2.1, up, -2},
        {2.9, down, 2},
        {-2.1, down, -3},
        {-2.9, towardZero, -2},
        {2.9, towardZero, 2},
        {2.1, awayFromZero, 3},
        {-2.1, awayFromZero, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImagePx(c.value).rounded(c.rule).value, c.expected) << c.value << " rule " << int(c.rule);
    EXPECT_TRUE(std::isnan(ImagePx(nan).rounded(toNearestOrEven).value));
    // Evaluated by the compiler, so rounding must stay constexpr. The result 3 also shows that the
    // default rule is not toNearestOrEven, which would give 2.
    static_assert(ImagePx(2.5).rounded() == ImagePx(3));
    static_assert(LogicalPt::zero == LogicalPt(0));
}

TEST(GeometryUnits, ArithmeticAndComparison) {
    // Dividing two lengths cancels the unit and leaves a plain number, whereas dividing by a
    // number keeps the unit.
    EXPECT_EQ(ImagePx(6) / ImagePx(4), 1.5);
    EXPECT_EQ(ImagePx(6) / 4.0, ImagePx(1.5));
    EXPECT_EQ(2.0 * ImagePx(3), ImagePx(6));
    EXPECT_EQ(ImagePx(3) * 2.0, ImagePx(6));
    EXPECT_EQ(-ImagePx(3), ImagePx(-3));
    // Initialising from a bare number needs an implicit constructor. The steps run 5 + 2 - 10 =
    // -3.
    ImagePx a = 5;
    a += 2;
    a -= 10;
    EXPECT_EQ(a, ImagePx(-3));
    EXPECT_EQ(a.magnitude(), ImagePx(3));
    EXPECT_EQ(ImagePx::zero.value, 0.0);
    EXPECT_LT(ImagePx(1), ImagePx(2));
    EXPECT_GE(ImagePx(2), ImagePx(2));
    EXPECT_FALSE(ImagePx(nan) == ImagePx(nan));
    // Division by zero follows floating-point rules and gives infinity; it does not throw.
    EXPECT_TRUE(std::isinf((ImagePx(1) / 0.0).value));

    // On equality min and max yield the second operand, which shows with signed zeros.
    EXPECT_TRUE(std::signbit(min(ImagePx(0.0), ImagePx(-0.0)).value));
    // The sign bit is inspected because == treats both zeros as equal and could not show which
    // operand came back.
    EXPECT_FALSE(std::signbit(max(ImagePx(-0.0), ImagePx(0.0)).value));
    EXPECT_EQ(min(ImagePx(1), ImagePx(2)), ImagePx(1));
    EXPECT_EQ(max(ImagePx(1), ImagePx(2)), ImagePx(2));

    EXPECT_EQ(ImagePx(7).clamped(0, 5), ImagePx(5));
    EXPECT_EQ(ImagePx(-1).clamped(0, 5), ImagePx(0));
    EXPECT_EQ(ImagePx(3).clamped(0, 5), ImagePx(3));
    // NaN passes through and is not replaced by a limit, so a caller must check isFinite() if it
    // needs a real number.
    EXPECT_TRUE(std::isnan(ImagePx(nan).clamped(0, 5).value));

    EXPECT_TRUE(ImagePx(1).isFinite());
    EXPECT_FALSE(ImagePx(inf).isFinite());
    EXPECT_FALSE(ImagePx(nan).isFinite());
}

TEST(GeometryUnits, SignedZerosAreEqualAndHashAlike) {
    EXPECT_EQ(ImagePx(0.0), ImagePx(-0.0));
    // Equal keys must hash alike, although the two zeros differ in their bits.
    EXPECT_EQ(std::hash<ImagePx>{}(ImagePx(0.0)), std::hash<ImagePx>{}(ImagePx(-0.0)));
    EXPECT_EQ(std::hash<LogicalPt>{}(LogicalPt(0.0)), std::hash<LogicalPt>{}(LogicalPt(-0.0)));
    std::unordered_set<ViewPt> set{ViewPt(0.0), ViewPt(-0.0), ViewPt(1)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(GeometryUnits, ConversionsThroughScale) {
    EXPECT_EQ(LogicalPt(10).inPixels(PixelScale::x2), ImagePx(20));
    // Odd pixel counts give fractional points: 3 / 2 = 1.5, with no rounding.
    EXPECT_EQ(ImagePx(3).inPoints(PixelScale::x2), LogicalPt(1.5));
    EXPECT_EQ(PixelScale::x3.pixels(LogicalPt(2)), ImagePx(6));
    EXPECT_EQ(PixelScale::x2.points(ImagePx(3)), LogicalPt(1.5));
}

TEST(PixelScale, ConstantsAndRetina) {
    EXPECT_EQ(PixelScale::x1.value(), 1.0);
    EXPECT_EQ(PixelScale::x2.value(), 2.0);
    EXPECT_EQ(PixelScale::x3.value(), 3.0);
    EXPECT_FALSE(PixelScale(1).isRetina());
    // Any scale above 1 counts, not only 2 and up.
    EXPECT_TRUE(PixelScale(1.0001).isRetina());
    // 1.25 is exact as a float, so widening it to double gives the same number and plain equality
    // holds.
    EXPECT_EQ(PixelScale::fromPointPixelScale(1.25f), PixelScale(1.25));
    EXPECT_EQ(std::hash<PixelScale>{}(PixelScale(2)), std::hash<PixelScale>{}(PixelScale::x2));
}

TEST(PixelScale, RejectsValuesNotAboveZero) {
    // NaN is the subtle entry: v <= 0 is false for it, so a check in that form would let it
    // through. The check has to demand a value above zero.
    for (double v : {0.0, -0.0, -1.0, nan, -inf}) {
        EXPECT_THROW((void)PixelScale{v}, std::invalid_argument) << v;
        EXPECT_THROW((void)PixelScale::fromPointPixelScale(float(v)), std::invalid_argument) << v;
    }
}

TEST(PixelScale, Bucketed) {
    struct Case {
        double scale;
        double zoom;
        std::int64_t expected;
    };
    // The results follow log2(scale * zoom), rounded to the nearest integer: 2 * 0.5 = 1 gives 0,
    // and 3 * 1 gives about 1.58, hence 2. Zooms of 0 and -5 have no finite logarithm and both end
    // at -13.
    const Case cases[] = {
        {2, 1, 1}, {1, 0.25, -2}, {2, 0.5, 0}, {1, 0, -13}, {1, -5, -13}, {3, 1, 2}, {1, 1.5, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelScale(c.scale).bucketed(c.zoom), c.expected) << c.scale << c.zoom;
    EXPECT_EQ(PixelScale(1).bucketed(nan), 0);
    // Infinity saturates at the largest integer. Converting an out-of-range double straight to an
    // integer would be undefined behaviour.
    EXPECT_EQ(PixelScale(1).bucketed(inf), std::numeric_limits<std::int64_t>::max());
}

TEST(GeometryUnits, CodedForm) {
    // A length is coded as a bare number, unlike a scale, which is wrapped in an object with a
    // "value" key.
    EXPECT_EQ(Json(ImagePx(12.5)).dump(), "12.5");
    EXPECT_EQ(Json::parse("3").get<LogicalPt>(), LogicalPt(3));
    EXPECT_EQ(Json::parse("-0.25").get<ViewPt>(), ViewPt(-0.25));
    EXPECT_THROW(Json::parse("true").get<ImagePx>(), Json::type_error);
    EXPECT_THROW(Json::parse("\"3\"").get<ImagePx>(), Json::type_error);
    EXPECT_THROW(Json::parse("null").get<ImagePx>(), Json::type_error);

    EXPECT_EQ(Json(PixelScale::x2).dump(), R"({"value":2.0})");
    EXPECT_EQ(Json::parse(R"({"value":1.5})").get<PixelScale>(), PixelScale(1.5));
    // Decoding keeps the number as stored, without the constructor's check.
    EXPECT_EQ(Json::parse(R"({"value":0})").get<PixelScale>().value(), 0.0);
    EXPECT_THROW(Json::parse(R"({})").get<PixelScale>(), Json::out_of_range);
    EXPECT_THROW(Json::parse(R"({"value":"2"})").get<PixelScale>(), Json::type_error);
    EXPECT_THROW(Json::parse("2").get<PixelScale>(), Json::type_error);
}

} // namespace
} // namespace kp
