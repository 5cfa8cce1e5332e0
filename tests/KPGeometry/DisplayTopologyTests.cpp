/*
 * Exercises DisplayTopology and DisplaySnapshot: the flip between y-up window-system frames and
 * y-down display frames, lookups, overlap queries, equality, hashing and the JSON form. Most tests
 * feed y-up frames to makeTopology, which derives the shared bounds first and then flips each
 * frame under them. The results are reduced through framesOf and idOf to plain values that compare
 * simply. Expected numbers are compared exactly, without a tolerance.
 */
#include "KPGeometry/DisplaySnapshot.h"
#include "KPGeometry/DisplayTopology.h"
#include "KPGeometry/ScreenPoint.h"
#include "KPGeometry/ScreenRect.h"
#include "KPGeometry/ScreenSize.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <unordered_set>
#include <vector>

namespace kp {

// gtest finds PrintTo by argument-dependent lookup, so it must sit in kp itself. That lookup
// ignores using-directives, and the unnamed namespace below is reached only through one.
void PrintTo(const ScreenRect& r, std::ostream* os) {
    *os << r.description();
}
void PrintTo(const ScreenPoint& p, std::ostream* os) {
    *os << p.description();
}

namespace {

using Json = nlohmann::ordered_json;
// Compares false with every number, itself included, so it probes how range checks and equality
// treat unordered values.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One screen as the window system reports it, with y growing upwards. The scale defaults to 1 so
// that layout cases can list frames alone.
struct FakeScreen {
    ScreenRect yUpFrame;
    double scale = 1;
};

// Builds a topology the way the platform bridge does: bounds from the window-system frames, each
// frame flipped under the topology itself, the first screen primary.
DisplayTopology makeTopology(const std::vector<FakeScreen>& screens) {
    std::vector<ScreenRect> yUpFrames;
    for (const auto& s : screens)
        yUpFrames.push_back(s.yUpFrame);
    // This topology has no displays, because flipping needs only the union. A rectangle's new y is
    // the union's top edge minus the rectangle's own top edge. The union must therefore cover all
    // screens before the first frame is flipped.
    const DisplayTopology bounds({}, unioned(yUpFrames));
    std::vector<DisplaySnapshot> displays;
    // Numbering starts at 1, and the test id == 1 below marks the first screen primary. The same
    // number goes into the uuid and the name, so the second screen is 2 and "uuid-2".
    std::uint32_t id = 1;
    for (const auto& s : screens) {
        displays.emplace_back(id, "uuid-" + std::to_string(id), bounds.topDownRect(s.yUpFrame),
                              PixelScale(s.scale), id == 1, "Display " + std::to_string(id));
        ++id;
    }
    // The y-up bounds are handed on unchanged, so the result flips with the same axis that placed
    // its frames and bottomUpRect can lead back to the input.
    return DisplayTopology(std::move(displays), bounds.globalYUpBounds());
}

// Keeps the order of displays(), so comparing the result with a list checks the order as well as
// the frames.
std::vector<ScreenRect> framesOf(const DisplayTopology& t) {
    std::vector<ScreenRect> frames;
    for (const auto& d : t.displays())
        frames.push_back(d.frame());
    return frames;
}

// Carries a missing display over as nullopt, so one comparison covers both a hit and a miss, and a
// failure prints an id rather than a whole snapshot.
std::optional<std::uint32_t> idOf(const std::optional<DisplaySnapshot>& d) {
    if (!d) return std::nullopt;
    return d->displayID();
}

TEST(ScreenSpace, RectangleRulesAndDescriptions) {
    EXPECT_EQ(ScreenRect(0, 0, 1512, 982).description(), "[(0pt, 0pt) 1512pt\u00D7982pt]");
    EXPECT_EQ(ScreenPoint(1.5, -2).description(), "(1.5pt, -2pt)");
    EXPECT_EQ(ScreenSize(3, 4).description(), "3pt\u00D74pt");
    const ScreenRect a(0, 0, 10, 10);
    EXPECT_EQ(a.overlapArea({5, 5, 10, 10}), 25.0);
    // The second rectangle starts at x 10, where a ends. The overlap is zero wide, so touching
    // counts as no area.
    EXPECT_EQ(a.overlapArea({10, 0, 10, 10}), 0.0);
    EXPECT_EQ(a.overlapArea({5, 2, 0, 4}), 0.0);
    EXPECT_EQ(a.intersection({10, 0, 5, 5}), ScreenRect::zero);
    // An empty rectangle adds nothing to a union, wherever it lies; otherwise a would grow to
    // reach (20, 20).
    EXPECT_EQ(a.united({20, 20, 0, 0}), a);
    // When both are empty the argument is returned, not the receiver and not zero.
    EXPECT_EQ(ScreenRect(0, 0, 0, 5).united({3, 3, 0, 0}), ScreenRect(3, 3, 0, 0));
    // The corners may come in any order: x runs from 4 to 10 and y from 2 to 8, which gives origin
    // (4, 2) and size 6 by 6.
    EXPECT_EQ(ScreenRect(ScreenPoint(10, 2), ScreenPoint(4, 8)), ScreenRect(4, 2, 6, 6));
    EXPECT_EQ(a.center(), ScreenPoint(5, 5));
    // The right edge at x 10 is outside, so displays that share an edge do not both claim a point
    // on it.
    EXPECT_FALSE(a.contains({10, 5}));
    EXPECT_TRUE(ScreenSize(0, 1).isEmpty());
    // Since -0.0 equals 0.0, the two must also hash alike, or the set would hold two entries.
    std::unordered_set<ScreenRect> rects{a, a, ScreenRect(-0.0, 0, 10, 10)};
    EXPECT_EQ(rects.size(), 1u);
}

TEST(DisplayTopology, BuildsFramesFromWindowSystemLayouts) {
    struct Case {
        const char* name;
        std::vector<FakeScreen> screens;
        ScreenRect yUpBounds;
        std::vector<ScreenRect> frames;
    };
    // In "second display above" the union's top is at 1980, so the first frame lands at 1980 - 900
    // = 1080 and the upper one at 0. In "display to the left" the top is at 1080, and the second
    // frame lands at 1080 - (200 + 800) = 80.
    const Case cases[] = {
        {"second display to the right, lower",
         {{{0, 0, 1440, 900}}, {{1440, -180, 1920, 1080}}},
         {0, -180, 3360, 1080},
         {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}},
        {"second display above",
         {{{0, 0, 1440, 900}}, {{0, 900, 1920, 1080}}},
         {0, 0, 1920, 1980},
         {{0, 1080, 1440, 900}, {0, 0, 1920, 1080}}},
        {"display to the left",
         {{{0, 0, 1920, 1080}}, {{-1280, 200, 1280, 800}}},
         {-1280, 0, 3200, 1080},
         {{0, 0, 1920, 1080}, {-1280, 80, 1280, 800}}},
        {"one display", {{{0, 0, 1512, 982}}}, {0, 0, 1512, 982}, {{0, 0, 1512, 982}}},
    };
    for (const auto& c : cases) {
        const DisplayTopology t = makeTopology(c.screens);
        EXPECT_EQ(t.globalYUpBounds(), c.yUpBounds) << c.name;
        EXPECT_EQ(framesOf(t), c.frames) << c.name;
        // y-down space starts at the top of the union.
        EXPECT_EQ(t.globalBounds(),
                  ScreenRect(c.yUpBounds.origin.x, 0, c.yUpBounds.width(), c.yUpBounds.height()))
            << c.name;
        // Flipping back must restore each input frame, which also ties every display to the screen
        // at the same index.
        for (std::size_t i = 0; i < c.screens.size(); ++i)
            EXPECT_EQ(t.bottomUpRect(t.displays()[i].frame()), c.screens[i].yUpFrame) << c.name;
    }
}

TEST(DisplayTopology, FlipsAreTheirOwnInverse) {
    // The union runs from y 0 to 1980, so a point's y becomes 1980 - y.
    const DisplayTopology t = makeTopology({{{0, 0, 1440, 900}}, {{0, 900, 1920, 1080}}});
    // Both coordinates are exact in binary, so the flipped value 1980 - 1500.5 = 479.5 and the way
    // back can be compared without a tolerance.
    const ScreenPoint yUp(100.25, 1500.5);
    EXPECT_EQ(t.topDownPoint(yUp), ScreenPoint(100.25, 479.5));
    EXPECT_EQ(t.bottomUpPoint(t.topDownPoint(yUp)), yUp);
    EXPECT_EQ(t.topDownPoint(yUp), t.bottomUpPoint(yUp));
    const ScreenRect r(10, 20, 30, 40);
    // A rectangle's origin moves to its opposite edge: 1980 - (20 + 40) = 1920. Flipping the
    // origin as a mere point would give 1960.
    EXPECT_EQ(t.topDownRect(r), ScreenRect(10, 1920, 30, 40));
    EXPECT_EQ(t.bottomUpRect(t.topDownRect(r)), r);
}

TEST(DisplayTopology, Lookups) {
    // The union's top is at 900, so both frames start at y 0 after the flip. The first ends at y
    // 900 and the second at 1080.
    const DisplayTopology t = makeTopology({{{0, 0, 1440, 900}, 2}, {{1440, -180, 1920, 1080}, 1}});
    EXPECT_EQ(idOf(t.primary()), 1u);
    EXPECT_EQ(idOf(t.display(2u)), 2u);
    EXPECT_EQ(idOf(t.display(7u)), std::nullopt);
    EXPECT_EQ(idOf(t.display("uuid-2")), 2u);
    // The uuid is matched by exact text, so a difference in case is a miss.
    EXPECT_EQ(idOf(t.display("UUID-2")), std::nullopt);

    struct PointCase {
        ScreenPoint p;
        std::optional<std::uint32_t> id;
    };
    // (1440, 10) lies on the shared edge and goes to the second display, because the first
    // excludes its right edge. (100, 900) is below the shorter first display yet within the
    // union's bounds, so no display is found there. NaN fails the comparisons and finds none
    // either.
    const PointCase points[] = {
        {{0, 0}, 1},
        {{1439.5, 899.5}, 1},
        {{1440, 10}, 2},
        {{100, 900}, std::nullopt},
        {{3360, 10}, std::nullopt},
        {{nan, 10}, std::nullopt},
        {{1500, 1079}, 2},
    };
    for (const auto& c : points)
        EXPECT_EQ(idOf(t.display(c.p)), c.id) << c.p.description();

    // Without a display marked primary the first one stands in.
    const DisplaySnapshot a(5, std::nullopt, {0, 0, 10, 10}, PixelScale::x1, false, std::nullopt);
    const DisplaySnapshot b(6, std::nullopt, {10, 0, 10, 10}, PixelScale::x1, true, std::nullopt);
    // The primary flag beats the order of the list: b comes second but is flagged.
    EXPECT_EQ(idOf(DisplayTopology({a, b}, {}).primary()), 6u);
    EXPECT_EQ(idOf(DisplayTopology({a}, {}).primary()), 5u);
    EXPECT_EQ(idOf(DisplayTopology({a}, {}).display("")), std::nullopt);
}

TEST(DisplayTopology, DominantDisplayAndMixedScales) {
    // Two displays side by side in y-down space: 0..1000 at 2x and 1000..2000 at 1x, then a second 2x.
    const DisplayTopology t =
        makeTopology({{{0, 0, 1000, 800}, 2}, {{1000, 0, 1000, 800}, 1}, {{2000, 0, 1000, 800}, 2}});
    struct Case {
        ScreenRect r;
        std::optional<std::uint32_t> dominant;
        bool mixed;
    };
    // The dominant display has the largest overlap. At x 950 to 1150, display 1 gets 50 by 100 and
    // display 2 gets 150 by 100, so 2 wins. At x 1500 to 2500, displays 2 and 3 tie at 500 by 100
    // and the earlier one is taken. A shared edge has no area and so does not make the scales
    // mixed.
    const Case cases[] = {
        {{900, 100, 200, 100}, 1, true}, // split exactly in half: the first listed wins
        {{950, 100, 200, 100}, 2, true},
        {{100, 100, 200, 100}, 1, false}, // one display
        {{1000, 100, 10, 10}, 2, false},  // touches display 1 only along an edge
        {{990, 100, 10, 10}, 1, false},
        {{1500, 100, 1000, 100}, 2, true},           // 1x and 2x
        {{5000, 5000, 10, 10}, std::nullopt, false}, // outside every display
        {{100, 100, 0, 10}, std::nullopt, false},    // no area
        {{1990, 100, 20, 10}, 2, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idOf(t.dominantDisplay(c.r)), c.dominant) << c.r.description();
        EXPECT_EQ(t.spansMixedScales(c.r), c.mixed) << c.r.description();
    }
    const DisplayTopology twoRetina = makeTopology({{{0, 0, 1000, 800}, 2}, {{1000, 0, 1000, 800}, 2}});
    // Spanning two displays is not enough: both have scale 2 here, so nothing is mixed.
    EXPECT_FALSE(twoRetina.spansMixedScales({500, 0, 1000, 10}));
    // A stored NaN scale never equals another.
    const DisplayTopology odd(
        {DisplaySnapshot(1, {}, {0, 0, 10, 10}, PixelScale::unchecked(nan), true, {}),
         DisplaySnapshot(2, {}, {10, 0, 10, 10}, PixelScale::unchecked(nan), false, {})},
        {0, 0, 20, 10});
    // The rectangle covers x 5 to 15, half of it on each display, so both scales take part in the
    // comparison.
    EXPECT_TRUE(odd.spansMixedScales({5, 0, 10, 10}));
}

// Queries on a topology without displays answer with nullopt, zero or false and do not fail.
TEST(DisplayTopology, Empty) {
    const DisplayTopology& e = DisplayTopology::empty;
    EXPECT_TRUE(e.displays().empty());
    EXPECT_EQ(e.globalYUpBounds(), ScreenRect::zero);
    EXPECT_EQ(e.primary(), std::nullopt);
    EXPECT_EQ(e.dominantDisplay({0, 0, 10, 10}), std::nullopt);
    EXPECT_EQ(e.globalBounds(), ScreenRect::zero);
    EXPECT_FALSE(e.spansMixedScales({0, 0, 10, 10}));
    EXPECT_EQ(e, DisplayTopology({}, ScreenRect::zero));
}

TEST(DisplayTopology, EqualityAndHashing) {
    const DisplayTopology a = makeTopology({{{0, 0, 1440, 900}, 2}, {{1440, 0, 1920, 1080}, 1}});
    const DisplayTopology b = makeTopology({{{0, 0, 1440, 900}, 2}, {{1440, 0, 1920, 1080}, 1}});
    // Differs from a only in the second display's scale, so the scale must take part in equality.
    const DisplayTopology c = makeTopology({{{0, 0, 1440, 900}, 2}, {{1440, 0, 1920, 1080}, 2}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<DisplayTopology>{}(a), std::hash<DisplayTopology>{}(b));
    // The snapshots of a and b come from separate builds. They merge into two entries only if
    // equal snapshots also hash alike.
    std::unordered_set<DisplaySnapshot> snapshots(a.displays().begin(), a.displays().end());
    snapshots.insert(b.displays().begin(), b.displays().end());
    EXPECT_EQ(snapshots.size(), 2u);
}

TEST(DisplayTopology, CodedForm) {
    // Leaves out both optional texts, which must then be missing from the JSON altogether rather
    // than written as null.
    const DisplaySnapshot bare(42, std::nullopt, {0, 0, 1920, 1080}, PixelScale(1.5), true, std::nullopt);
    // ordered_json keeps keys in insertion order, so the dump can be compared as literal text and
    // a reordering of the fields shows up as a failure.
    const Json bareJson = bare;
    EXPECT_EQ(bareJson.dump(),
              R"({"displayID":42,"frame":{"origin":{"x":0.0,"y":0.0},"size":{"width":1920.0,)"
              R"("height":1080.0}},"scale":{"value":1.5},"isPrimary":true})");
    EXPECT_EQ(bareJson.get<DisplaySnapshot>(), bare);

    const DisplaySnapshot full(7, "0b1c-uuid", {1920, 0, 1280, 1024}, PixelScale::x1, false,
                               "DP-1 \u00E9cran");
    const Json fullJson = full;
    std::vector<std::string> keys;
    for (const auto& [key, value] : fullJson.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"displayID", "uuid", "frame", "scale", "isPrimary",
                                              "localizedName"}));
    EXPECT_EQ(fullJson.get<DisplaySnapshot>(), full);

    const DisplayTopology t = makeTopology({{{0, 0, 1440, 900}, 2}, {{1440, -180, 1920, 1080}, 1}});
    const Json tj = t;
    EXPECT_EQ(tj.begin().key(), "displays");
    // Goes through text and back, so the numbers must survive printing and parsing as well as the
    // conversion.
    EXPECT_EQ(Json::parse(tj.dump()).get<DisplayTopology>(), t);
    EXPECT_EQ(
        Json(DisplayTopology::empty).dump(),
        R"({"displays":[],"globalCocoaBounds":{"origin":{"x":0.0,"y":0.0},"size":{"width":0.0,"height":0.0}}})");

    // A null optional text reads as absent.
    Json withNull = bareJson;
    withNull["uuid"] = nullptr;
    EXPECT_EQ(withNull.get<DisplaySnapshot>(), bare);

    struct Case {
        const char* name;
        // Takes the JSON by value and returns the changed copy, so fullJson stays intact for the
        // next case. Lambdas without captures convert to this plain function pointer.
        Json (*edit)(Json);
        bool typeError; // else out of range or a missing key
    };
    // Each case breaks one field of a valid snapshot. A value of the wrong kind is a type error,
    // while a missing key or an integer that does not fit is out of range.
    const Case cases[] = {
        {"no displayID",
         [](Json j) {
             j.erase("displayID");
             return j;
         },
         false},
        {"no frame",
         [](Json j) {
             j.erase("frame");
             return j;
         },
         false},
        {"no scale",
         [](Json j) {
             j.erase("scale");
             return j;
         },
         false},
        {"no isPrimary",
         [](Json j) {
             j.erase("isPrimary");
             return j;
         },
         false},
        {"negative displayID",
         [](Json j) {
             j["displayID"] = -1;
             return j;
         },
         false},
        {"displayID beyond 32 bits",
         [](Json j) {
             // This is 2^32, one more than 32 bits can hold. A plain narrowing cast would turn it
             // into 0.
             j["displayID"] = 4294967296ULL;
             return j;
         },
         false},
        {"fractional displayID",
         [](Json j) {
             j["displayID"] = 1.5;
             return j;
         },
         true},
        {"text displayID",
         [](Json j) {
             j["displayID"] = "1";
             return j;
         },
         true},
        {"numeric uuid",
         [](Json j) {
             j["uuid"] = 3;
             return j;
         },
         true},
        {"numeric isPrimary",
         [](Json j) {
             j["isPrimary"] = 1;
             return j;
         },
         true},
        {"scale as a number",
         [](Json j) {
             j["scale"] = 2;
             return j;
         },
         true},
        {"name as a number",
         [](Json j) {
             j["localizedName"] = 2;
             return j;
         },
         true},
    };
    for (const auto& c : cases) {
        const Json j = c.edit(fullJson);
        if (c.typeError)
            EXPECT_THROW(j.get<DisplaySnapshot>(), Json::type_error) << c.name;
        else
            EXPECT_THROW(j.get<DisplaySnapshot>(), Json::out_of_range) << c.name;
    }
    // The largest 32-bit id is accepted, and integers are accepted where the encoder writes 0.0 or
    // 1.0.
    EXPECT_EQ(Json::parse(
                  R"({"displayID":4294967295,"frame":{"origin":{"x":0,"y":0},"size":{"width":1,"height":1}},)"
                  R"("scale":{"value":1},"isPrimary":false})")
                  .get<DisplaySnapshot>()
                  .displayID(),
              4294967295u);
    // The bounds object lacks its keys too, which alone would be out of range. The expected type
    // error comes from displays being an object instead of an array.
    EXPECT_THROW(Json::parse(R"({"displays":{}, "globalCocoaBounds":{}})").get<DisplayTopology>(),
                 Json::type_error);
    EXPECT_THROW(Json::parse(R"({"displays":[]})").get<DisplayTopology>(), Json::out_of_range);

    const ScreenRect r(1, 2, 3, 4);
    EXPECT_EQ(Json(r).get<ScreenRect>(), r);
    EXPECT_EQ(Json(ScreenPoint(1, 2)).dump(), R"({"x":1.0,"y":2.0})");
    EXPECT_EQ(Json(ScreenSize(1, 2)).get<ScreenSize>(), ScreenSize(1, 2));
}

} // namespace
} // namespace kp
