/*
 * Puts solid-colour shots on backdrops and reads single pixels and sizes back, so the expected
 * values can be worked out by hand. The margin comes from a fraction of the shot's shorter side,
 * and the drawn result grows by that margin on each side. Further tests cover the shadow, the
 * gradient, shots that are empty or very small, and the JSON form with the inputs it must refuse.
 */
#include "DocumentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kp {
namespace {

using test::pixel;
using test::solidImage;

TEST(Backdrop, PresetsPlaceTheShotInTheirMargin) {
    struct Case {
        Backdrop backdrop;
        double padding;
    } cases[] = {{Backdrop::plain, 36}, {Backdrop::dark, 48}};
    // The shorter side decides the margin: for the plain preset 0.06 × 600 = 36, which makes the
    // result 1072 by 672.
    const RasterImage shot = solidImage(1000, 600, Qt::red, 2);
    for (const Case& c : cases) {
        EXPECT_EQ(c.backdrop.padding(shot.size()).value, c.padding);
        const RasterImage result = c.backdrop.apply(shot);
        EXPECT_EQ(result.size(), ImageSize(1000 + 2 * c.padding, 600 + 2 * c.padding));
        EXPECT_EQ(result.pixelScale().value(), 2);
        const int p = int(c.padding);
        // This is one row inside the shot's top edge and far from its corners, so neither rounding
        // nor shadow can change the colour.
        EXPECT_EQ(pixel(result, p + 500, p + 1), QColor(Qt::red));
        const QColor background = std::get<Backdrop::Solid>(c.backdrop.background).color.toQColor();
        EXPECT_EQ(pixel(result, 2, 2).rgb(), background.rgb()) << "the shadow stays near the shot";
        // Rounded corners show what lies behind the shot.
        EXPECT_NE(pixel(result, p, p), QColor(Qt::red));
    }
}

TEST(Backdrop, PaddingRoundsHalvesAwayAndIgnoresNegativeOrNaN) {
    Backdrop b = Backdrop::plain;
    // A quarter of 10 is 2.5, which rounds to 3.
    b.paddingFraction = 0.25;
    EXPECT_EQ(b.padding(ImageSize(10, 10)).value, 3); // 2.5
    b.paddingFraction = -1;
    EXPECT_EQ(b.padding(ImageSize(10, 10)).value, 0);
    b.paddingFraction = std::nan("");
    EXPECT_EQ(b.padding(ImageSize(10, 10)).value, 0);
}

TEST(Backdrop, WithoutShadowTheMarginIsTheBackgroundAlone) {
    // The shadow has a radius of 10 but no opacity, so it must leave no trace. The margin is 0.1 ×
    // 100 = 10, and x 5 lies in its middle.
    const Backdrop b{0.1, 4, 10, 0, Backdrop::Solid{{0, 0, 1, 1}}};
    const RasterImage result = b.apply(solidImage(100, 100));
    EXPECT_EQ(result.size(), ImageSize(120, 120));
    for (int y : {0, 15, 60, 111, 119})
        EXPECT_EQ(pixel(result, 5, y), QColor(Qt::blue)) << y;
    EXPECT_EQ(pixel(result, 60, 119), QColor(Qt::blue));
}

TEST(Backdrop, ShadowDarkensTheMarginBelowTheShot) {
    const Backdrop b{0.2, 0, 6, 0.8, Backdrop::Solid{{1, 1, 1, 1}}};
    const RasterImage result = b.apply(solidImage(100, 100));
    // The margin is 20, so the shot ends at row 119 and row 122 is just below it, within the
    // shadow. The corner pixel (2, 2) is too far away to be darkened.
    EXPECT_LT(pixel(result, 70, 122).red(), 255);
    EXPECT_EQ(pixel(result, 2, 2), QColor(Qt::white));
}

TEST(Backdrop, GradientRunsFromTopToBottom) {
    const Backdrop b{0.1, 0, 0, 0, Backdrop::Gradient{{1, 0, 0, 1}, {0, 0, 1, 1}}};
    const RasterImage result = b.apply(solidImage(100, 100, Qt::green));
    EXPECT_GT(pixel(result, 1, 0).red(), 250);
    EXPECT_GT(pixel(result, 1, 119).blue(), 250);
}

TEST(Backdrop, ZeroPaddingAndEmptyShots) {
    Backdrop b = Backdrop::dark;
    b.paddingFraction = 0;
    EXPECT_EQ(b.apply(solidImage(50, 40)).size(), ImageSize(50, 40));
    const RasterImage empty = solidImage(0, 40);
    // An empty shot comes back unchanged instead of turning into a bare margin.
    EXPECT_TRUE(sameBitmap(Backdrop::plain.apply(empty), empty));
    // Corners larger than the shot shrink to fit.
    EXPECT_EQ(Backdrop::dark.apply(solidImage(10, 10)).size(), ImageSize(12, 12));
}

TEST(Backdrop, CodedFormRoundTripsAndRejectsAmbiguousBackgrounds) {
    const Backdrop gradient{0.1, 2, 3, 0.5, Backdrop::Gradient{{1, 0, 0, 1}, {0, 0, 1, 0.5}}};
    for (const Backdrop& b : {Backdrop::plain, gradient}) {
        const nlohmann::ordered_json j = b;
        EXPECT_EQ(j.get<Backdrop>(), b);
    }
    // The text is compared as a whole, so the order of the keys and the way numbers are written
    // are part of the format.
    EXPECT_EQ(nlohmann::ordered_json(Backdrop::plain).dump(),
              R"({"paddingFraction":0.06,"cornerRadius":10.0,"shadowRadius":18.0,"shadowOpacity":0.22,)"
              R"("background":{"solid":{"_0":{"r":0.94,"g":0.94,"b":0.96,"a":1.0}}}})");
    // Two known kinds at once are refused, and so is an object with none. An unknown key beside a
    // single known one is ignored.
    const auto both =
        nlohmann::ordered_json::parse(R"({"solid":{"_0":{"r":0,"g":0,"b":0,"a":1}},"gradient":{}})");
    try {
        (void)both.get<Backdrop::Background>();
        FAIL();
    } catch (const nlohmann::ordered_json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid number of keys found, expected one."),
                  std::string::npos);
    }
    EXPECT_THROW((void)nlohmann::ordered_json::parse(R"({"other":1})").get<Backdrop::Background>(),
                 nlohmann::ordered_json::type_error);
    const auto extra = nlohmann::ordered_json::parse(R"({"x":1,"solid":{"_0":{"r":0,"g":0,"b":0,"a":1}}})");
    EXPECT_EQ(extra.get<Backdrop::Background>(), Backdrop::Background(Backdrop::Solid{{0, 0, 0, 1}}));
}

} // namespace
} // namespace kp
