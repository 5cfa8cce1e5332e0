/*
 * Exercises the JSON form of annotations in both directions: exact text written, values read back,
 * and the kind, path and wording of the error when reading fails. The early tests go through
 * encode and the decode functions for single annotations, bodies and handle roles; the later ones
 * feed whole stored documents to decodeText. Small builders near the middle assemble such
 * documents from a style text and a body text. The last two tests also measure time and memory,
 * first for input that must be refused, then for drawing geometry that sits right at the accepted
 * limits.
 */
#include "KPAnnotations/AnnotationCoding.h"
#include "SampleAnnotations.h"

#include "../ResourceBounds.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace kp {
namespace {

using AnnotationCoding::Json;
using Kind = AnnotationDecodingError::Kind;

// A text that does not parse is recorded as a failure, but the test goes on with an empty Json, so
// callers need no check of their own.
Json parsed(std::string_view text) {
    auto json = AnnotationCoding::parse(text);
    EXPECT_TRUE(json) << text;
    return json.value_or(Json());
}

Json bodyJson(std::string_view inner) {
    return parsed(std::string(inner));
}

// A complete body with the arrow as its only key. BodyCaseKeys cuts off the final brace to add a
// second key, so the text must end with the brace that closes the outer object.
const char* arrowJson =
    R"({"arrow":{"_0":{"start":{"x":0,"y":0},"end":{"x":10,"y":0},"bend":0.5,"doubleHeaded":false}}})";

// Encodes each sample body inside an annotation, reads it back and compares, then does the same
// for the whole list. Equality covers the id, z and style along with the body.
TEST(AnnotationCoding, EveryKindRoundTrips) {
    const auto bodies = test::sampleBodies();
    std::vector<Annotation> list;
    // The index also picks a hexadecimal digit for the id, so this loop has room for sixteen
    // sample bodies.
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // z falls as the index rises (13, 12, 11 and so on), which leaves the list in the opposite
        // of drawing order. The order check after the loop depends on that.
        const Annotation a =
            test::annotation(test::idStartingWith("0123456789ABCDEF"[i]), 13.0 - i, bodies[i]);
        const Json json = AnnotationCoding::encode(a);
        // The body is keyed by its case name, the record under "_0".
        const std::string name(rawValue(bodies[i].kind()));
        // Asserted rather than expected, because the next line looks inside this key.
        ASSERT_TRUE(json["body"].contains(name)) << name;
        ASSERT_TRUE(json["body"][name].contains("_0")) << name;
        // Through text, as a stored file would go.
        const auto back = AnnotationCoding::decodeAnnotation(parsed(json.dump()));
        ASSERT_TRUE(back) << name << ": " << back.error().codingPath() << " " << back.error().description();
        EXPECT_EQ(*back, a) << name;
        list.push_back(a);
    }
    // The list is written and read in its stored order, not sorted: reverse drawing order stays reversed.
    const auto reversed = OrderedAnnotations::inStoredOrder(list);
    const auto back = AnnotationCoding::decodeText(AnnotationCoding::encode(reversed).dump());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, reversed);
    // Shows that sorting would have changed this list; without it, the equality above could hold
    // even if reading sorted the annotations.
    EXPECT_NE(*back, OrderedAnnotations(list));
}

// Compares whole texts, so the order of keys and the way numbers are written count too, not just
// the values. A round trip alone would miss a change made alike to writing and reading. The id
// goes in as lower case and comes out as upper case.
TEST(AnnotationCoding, WritesTheExactKeysAndTexts) {
    Annotation a = test::annotation(
        AnnotationID(QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"))), 2,
        TextBody("Hi", {1, 2}, std::nullopt, false));
    const Json json = AnnotationCoding::encode(a);
    EXPECT_EQ(json.dump(),
              R"({"id":{"raw":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"z":{"value":2.0},)"
              R"("style":{"color":{"r":0.93,"g":0.21,"b":0.2,"a":0.75},"strokeWidth":3.5,"dash":"dotted",)"
              R"("fill":"translucent","fontSize":18.0,"opacity":0.8},)"
              R"("body":{"text":{"_0":{"text":"Hi","origin":{"x":1.0,"y":2.0},"hasBackground":false}}}})");
    const auto back = AnnotationCoding::decodeAnnotation(json);
    ASSERT_TRUE(back);
    // An absent target is left out of the text instead of being written as null, and a missing key
    // reads back as no target.
    EXPECT_EQ(std::get<TextBody>(back->body.value()).target, std::nullopt);

    // Geometry is written as floating point, so 1 becomes 1.0, while the counter's number below
    // stays the integer 7.
    EXPECT_EQ(
        AnnotationCoding::encode(ConcealBody(ImageRect(1, 2, 3, 4), ConcealMode::blur, 5)).dump(),
        R"({"conceal":{"_0":{"rect":{"origin":{"x":1.0,"y":2.0},"size":{"width":3.0,"height":4.0}},"mode":"blur","intensity":5.0}}})");
    EXPECT_EQ(AnnotationCoding::encode(CounterBody({1, 2}, 7)).dump(),
              R"({"counter":{"_0":{"center":{"x":1.0,"y":2.0},"number":7}}})");
}

TEST(AnnotationCoding, HandleRolesRoundTrip) {
    // Paired by position with the texts below; a role added to one array needs its text at the
    // same index in the other.
    const HandleRole roles[] = {HandleRole::corner(HandleRole::Corner::bottomLeft),
                                HandleRole::endpoint(true), HandleRole::bend(), HandleRole::vertex(-3)};
    const char* texts[] = {R"({"corner":{"_0":"bottomLeft"}})", R"({"endpoint":{"_0":true}})",
                           R"({"bend":{}})", R"({"vertex":{"_0":-3}})"};
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        EXPECT_EQ(AnnotationCoding::encode(roles[i]).dump(), texts[i]);
        // Decodes the fixed text rather than what was just encoded, so reading is held to the
        // stored form independently of writing.
        EXPECT_EQ(AnnotationCoding::decodeHandleRole(parsed(texts[i])), roles[i]);
    }
    // Three refusals: a corner that does not exist, two roles in one object, and a vertex index of
    // 2^32, which would turn into 0 if it were cut to 32 bits.
    EXPECT_FALSE(AnnotationCoding::decodeHandleRole(parsed(R"({"corner":{"_0":"top"}})")));
    EXPECT_FALSE(AnnotationCoding::decodeHandleRole(parsed(R"({"bend":{},"vertex":{"_0":1}})")));
    EXPECT_FALSE(AnnotationCoding::decodeHandleRole(parsed(R"({"vertex":{"_0":4294967296}})")));
}

// A body must hold exactly one key that names a kind. Keys that name none are ignored beside a
// valid one, but do not count as one themselves, and the match is case-sensitive.
TEST(AnnotationCoding, BodyCaseKeys) {
    const std::string arrow = arrowJson;
    // Deliberately lacks the opening brace and keeps the closing one: arrow without its last
    // brace, a comma and this text together make one object with two kinds.
    const std::string line = R"("line":{"_0":{"start":{"x":0,"y":0},"end":{"x":1,"y":1}}}})";
    struct Case {
        const char* name;
        std::string json;
        std::optional<AnnotationKind> kind;
    } cases[] = {
        {"arrow", arrow, AnnotationKind::arrow},
        {"arrow with a key that names no kind", arrow.substr(0, arrow.size() - 1) + R"(,"label":{"_0":1}})",
         AnnotationKind::arrow},
        {"arrow and line", arrow.substr(0, arrow.size() - 1) + "," + line, std::nullopt},
        {"no key", "{}", std::nullopt},
        {"only an unknown kind", R"({"sticker":{"_0":{}}})", std::nullopt},
        {"a case name in the wrong case", R"({"Arrow":{"_0":{}}})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto body = AnnotationCoding::decodeBody(bodyJson(c.json));
        ASSERT_EQ(body.has_value(), c.kind.has_value()) << c.name;
        if (body) {
            EXPECT_EQ(body->kind(), *c.kind) << c.name;
        } else {
            // No known kind and two known kinds give the same error, so the description does not
            // tell them apart.
            EXPECT_EQ(body.error().kind(), Kind::typeMismatch) << c.name;
            EXPECT_EQ(body.error().description(), "Invalid number of keys found, expected one.") << c.name;
        }
    }
}

// Each case damages one spot of a valid annotation and names the error expected. The path depends
// on the fault: a missing key is reported at the object that lacks it, so erasing bend gives
// body.arrow._0, whereas a value of the wrong type is reported at itself, as in
// body.arrow._0.bend. An empty path means the annotation itself.
TEST(AnnotationCoding, DecodingErrors) {
    const Annotation sample =
        test::annotation(test::idStartingWith('A'), 1, ArrowBody({0, 0}, {10, 0}, 0.5, false));
    const Json good = AnnotationCoding::encode(sample);
    struct Case {
        const char* name;
        void (*damage)(Json&);
        Kind kind;
        const char* path;
    } cases[] = {
        {"missing bend", [](Json& j) { j["body"]["arrow"]["_0"].erase("bend"); }, Kind::keyNotFound,
         "body.arrow._0"},
        {"missing _0", [](Json& j) { j["body"]["arrow"].erase("_0"); }, Kind::keyNotFound, "body.arrow"},
        {"bend as text", [](Json& j) { j["body"]["arrow"]["_0"]["bend"] = "0.5"; }, Kind::typeMismatch,
         "body.arrow._0.bend"},
        {"a flag as a number", [](Json& j) { j["body"]["arrow"]["_0"]["doubleHeaded"] = 1; },
         Kind::typeMismatch, "body.arrow._0.doubleHeaded"},
        {"a point as an array",
         [](Json& j) {
             j["body"]["arrow"]["_0"]["start"] = Json::array({1, 2});
         },
         Kind::typeMismatch, "body.arrow._0.start"},
        {"a coordinate as a boolean", [](Json& j) { j["body"]["arrow"]["_0"]["end"]["y"] = true; },
         Kind::typeMismatch, "body.arrow._0.end.y"},
        {"an unknown dash", [](Json& j) { j["style"]["dash"] = "wavy"; }, Kind::dataCorrupted, "style.dash"},
        {"a dash in another case", [](Json& j) { j["style"]["dash"] = "Solid"; }, Kind::dataCorrupted,
         "style.dash"},
        {"an invalid UUID", [](Json& j) { j["id"]["raw"] = "not-a-uuid"; }, Kind::dataCorrupted, "id.raw"},
        {"a UUID in braces", [](Json& j) { j["id"]["raw"] = "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"; },
         Kind::dataCorrupted, "id.raw"},
        {"z as an object without value", [](Json& j) { j["z"] = Json::object(); }, Kind::keyNotFound, "z"},
        {"the style missing", [](Json& j) { j.erase("style"); }, Kind::keyNotFound, ""},
        {"the annotation as an array", [](Json& j) { j = Json::array(); }, Kind::typeMismatch, ""},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one case's damage does not reach the next.
        Json json = good;
        c.damage(json);
        const auto result = AnnotationCoding::decodeAnnotation(json);
        // Must stop the test here, since error() may not be called on a result that holds a value.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind(), c.kind) << c.name;
        EXPECT_EQ(result.error().codingPath(), c.path) << c.name;
        EXPECT_FALSE(result.error().message().isEmpty());
    }
    // Lower-case UUID text is a valid UUID; upper case is only how it is written.
    Json lower = good;
    lower["id"]["raw"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_TRUE(AnnotationCoding::decodeAnnotation(lower));
}

TEST(AnnotationCoding, ValuesAreTakenAsWrittenExceptWhereTheyWouldBreakGeometry) {
    // Starts from a valid body and overwrites the zoom in the JSON, which gets a value past the
    // constructor to the decoder.
    const auto magnifier = [](double zoom) {
        Json j = AnnotationCoding::encode(MagnifierBody(ImageRect(0, 0, 10, 10), 2, true));
        j["magnifier"]["_0"]["zoom"] = zoom;
        return AnnotationCoding::decodeBody(j);
    };
    EXPECT_EQ(magnifier(1.0)->magnifierBody()->zoom, 1.0); // below the constructor's limit, still as written
    // With 1.0 accepted above and 0.5 refused here, the decoder's lower limit lies above 0.5 and
    // no higher than 1.0.
    for (const double bad : {0.0, -2.0, 0.5}) {
        const auto result = magnifier(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().codingPath(), "magnifier._0.zoom");
    }

    Json overlay = AnnotationCoding::encode(ImageOverlayBody(ImageRect(0, 0, 10, 10), "png", 2));
    // An aspect of 0 does not fail the reading; it is replaced by 1.
    overlay["imageOverlay"]["_0"]["naturalAspect"] = 0;
    EXPECT_EQ(AnnotationCoding::decodeBody(overlay)->imageOverlayBody()->naturalAspect, 1);
    // The aspect is still 0 at this point, but that was just accepted, so the error comes from the
    // data.
    overlay["imageOverlay"]["_0"]["data"] = "not base64!";
    EXPECT_EQ(AnnotationCoding::decodeBody(overlay).error().kind(), Kind::dataCorrupted);

    // Takes the number as text so that the digits reach the parser exactly; going through a double
    // would round the 64-bit limits.
    const auto counter = [](std::string number) {
        return AnnotationCoding::decodeBody(
            parsed(R"({"counter":{"_0":{"center":{"x":0,"y":0},"number":)" + number + "}}}"));
    };
    EXPECT_EQ(std::get<CounterBody>(counter("9223372036854775807")->value()).number,
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(std::get<CounterBody>(counter("-9223372036854775808")->value()).number,
              std::numeric_limits<std::int64_t>::min());
    // One more than the largest 64-bit integer. Like 1e30 and the fraction 2.5 below, it is
    // refused instead of being clamped or rounded.
    EXPECT_FALSE(counter("9223372036854775808"));
    EXPECT_FALSE(counter("1e30"));
    EXPECT_FALSE(counter("2.5"));

    // A rectangle with a negative size and a conceal intensity of 0 are not normalised.
    const Json rect = parsed(
        R"({"rectangle":{"_0":{"rect":{"origin":{"x":5,"y":5},"size":{"width":-3,"height":2}},"cornerRadius":-1}}})");
    // Comparing the result with a body checks both that decoding succeeded and that the width of
    // -3 and the radius of -1 came through unchanged.
    EXPECT_EQ(AnnotationCoding::decodeBody(rect),
              AnyAnnotationBody(RectangleBody(ImageRect(5, 5, -3, 2), -1)));
}

// Texts that must give an error and not a crash: cut-off JSON, valid JSON of the wrong shape,
// numbers beyond a double's range such as 1e400, bytes that are not UTF-8, and deep nesting.
TEST(AnnotationCoding, HostileText) {
    // Balanced brackets, so depth and shape are the only things wrong with it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The same idea through the key the decoder looks for: 5000 objects, each the storage of the
    // one around it.
    const std::string deepObject = [] {
        std::string s;
        for (int i = 0; i < 5000; ++i)
            s += R"({"storage":)";
        return s + "[]" + std::string(5000, '}');
    }();
    const std::string cases[] = {
        "",
        "{",
        R"({"storage":[)",
        R"({"storage":[{"id":{"raw":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"z":{"value":1}})",
        R"({"storage":{}})",
        R"({"storage":[1,2,3]})",
        R"({"storage":[{"id":{"raw":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"z":{"value":1e400}}]})",
        R"({"storage":[{"id":{"raw":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"z":{"value":-1e999999999}}]})",
        "[\"\xff\xfe\"]",
        deep,
        deepObject,
        "null",
        "\"storage\"",
    };
    for (const std::string& text : cases) {
        // Cuts the text in the failure message, as one of the cases is 200,000 characters long.
        EXPECT_FALSE(AnnotationCoding::decodeText(text)) << text.substr(0, 80);
    }
    // The counterpart to the refusals: an empty list is valid, and an unknown key beside storage
    // is ignored.
    EXPECT_TRUE(AnnotationCoding::decodeText(R"({"storage":[],"version":7})"));
}

// One stored annotation around the given style and body texts.
std::string storedAnnotation(std::string_view style, std::string_view body) {
    // Doubled braces are fmt's way of writing a single one. Style and body are inserted unquoted,
    // so each must be a complete JSON value.
    return fmt::format(
        R"({{"storage":[{{"id":{{"raw":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}},"z":{{"value":1}},)"
        R"("style":{},"body":{}}}]}})",
        style, body);
}

// The dash is put between quotes without escaping, so pass plain names. The numbers are written in
// the shortest form that reads back as the same double.
std::string styleText(double strokeWidth, std::string_view dash = "dashed", double fontSize = 18) {
    return fmt::format(R"({{"color":{{"r":1,"g":0,"b":0,"a":1}},"strokeWidth":{},"dash":"{}","fill":"none",)"
                       R"("fontSize":{},"opacity":1}})",
                       strokeWidth, dash, fontSize);
}

std::string rectangleText(double x, double y, double width, double height) {
    return fmt::format(
        R"({{"rectangle":{{"_0":{{"rect":{{"origin":{{"x":{},"y":{}}},"size":{{"width":{},"height":{}}}}},)"
        R"("cornerRadius":0}}}}}})",
        x, y, width, height);
}

// Lays the points out in rows of 500: point 499 is at (499, 0) and point 500 at (0, 1). Even
// 40,000 points then stay within 80 rows, so the count grows while the coordinates remain small.
std::string freehandText(int points) {
    std::string list;
    for (int i = 0; i < points; ++i)
        list += fmt::format(R"({}{{"x":{},"y":{}}})", i ? "," : "", i % 500, i / 500);
    return R"({"freehand":{"_0":{"points":[)" + list + "]}}}";
}

// Every case must fail with the stated path and description, and do so within the limits on time
// and memory growth. The wording is compared exactly, so changing a message in the decoder means
// changing it here.
TEST(AnnotationCoding, HostileInputsFailCleanlyWithinBoundedTimeAndMemory) {
    struct Case {
        const char* name;
        std::string text;
        std::string path;        // where decoding fails
        std::string description; // what it says
    };
    // Left open so that the loop can add 2000 unknown keys before the brace is closed. HostileText
    // shows that one unknown key is fine, so it is the number of them that is refused here.
    std::string wide = R"({"storage":[])";
    for (int i = 0; i < 2000; ++i)
        wide += fmt::format(R"(,"k{}":0)", i);
    wide += "}";
    const std::string outside = "The value lies outside the drawable area.";
    const Case cases[] = {
        {"a million levels of arrays", std::string(1'000'000, '[') + std::string(1'000'000, ']'), "",
         "The data is nested too deeply."},
        {"a million levels of objects",
         [] {
             // These objects are never closed. The expected message is about depth, so nesting has
             // to be refused before the parser reaches the missing end.
             std::string s;
             for (int i = 0; i < 1'000'000; ++i)
                 s += R"({"a":)";
             return s;
         }(),
         "", "The data is nested too deeply."},
        {"an object of 2000 keys", wide, "", "An object of the data has too many keys."},
        {"a dashed rectangle of 1e18 by 65535",
         storedAnnotation(styleText(4), rectangleText(0, 0, 1e18, 65535)),
         "storage[0].body.rectangle._0.rect.size.width", outside},
        {"a stroke a billion wide", storedAnnotation(styleText(1e9), rectangleText(0, 0, 10, 10)),
         "storage[0].style.strokeWidth", outside},
        {"a font of 1e300", storedAnnotation(styleText(2, "solid", 1e300), rectangleText(0, 0, 10, 10)),
         "storage[0].style.fontSize", outside},
        {"a point far off", storedAnnotation(styleText(2), rectangleText(-1e300, 0, 10, 10)),
         "storage[0].body.rectangle._0.rect.origin.x", outside},
        {"a stroke longer than drawing can take",
         storedAnnotation(styleText(8),
                          [] {
                              std::string points; // 30 crossings of 200,000 pixels: 5.8 million in all
                              // Thirty points give 29 crossings of 200,000 each, which makes the
                              // 5,800,000. A coordinate of 1e5 is accepted by itself, as the text
                              // case of the next test shows, so only the length is at fault.
                              for (int i = 0; i < 30; ++i)
                                  points +=
                                      fmt::format(R"({}{{"x":{},"y":0}})", i ? "," : "", i % 2 ? 1e5 : -1e5);
                              return R"({"highlighter":{"_0":{"points":[)" + points + "]}}}";
                          }()),
         "storage[0].body.highlighter._0.points", "The stroke is too long to draw."},
        {"an arrow bent far out",
         storedAnnotation(styleText(2), R"({"arrow":{"_0":{"start":{"x":0,"y":0},"end":{"x":60000,"y":0},)"
                                        R"("bend":1e6,"doubleHeaded":false}}})"),
         "storage[0].body", "The annotation reaches outside the drawable area."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::expected<OrderedAnnotations, AnnotationDecodingError>> result;
        // The case's text was built beforehand, so the cost is that of decoding alone.
        const auto cost = test::costOf([&] { result = AnnotationCoding::decodeText(c.text); });
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().kind(), Kind::dataCorrupted);
        // The path is as precise as the fault allows: a single value is named down to its key, the
        // long stroke by its points, and the bent arrow only by its body, since its ends are
        // within range and the shape as a whole is not. Faults of nesting and key count have no
        // path.
        EXPECT_EQ(result->error().codingPath(), c.path);
        EXPECT_EQ(result->error().description(), c.description);
        EXPECT_LT(cost.time, test::hangLimit);
        EXPECT_LT(cost.peakGrowthBytes, test::memoryLimit);
    }

    // A long stroke is valid, and reads in time linear in its length: four times the points take about
    // four times as long (the parse once took sixteen times, each closing brace making it look through
    // the list so far).
    const auto strokeTime = [](int points) {
        std::optional<std::expected<OrderedAnnotations, AnnotationDecodingError>> stroke;
        // Built outside the measured call, because putting the text together also takes longer
        // with more points.
        const std::string text = storedAnnotation(styleText(2), freehandText(points));
        const auto cost = test::costOf([&] { stroke = AnnotationCoding::decodeText(text); });
        EXPECT_TRUE(*stroke) << (*stroke).error().description();
        // Guards the timing below: a decoder that dropped points would look fast.
        EXPECT_EQ(std::get<FreehandBody>((*stroke)->all().front().body.value()).points.size(),
                  static_cast<std::size_t>(points));
        return cost.time;
    };
    // Linear reading gives a ratio near 4 and quadratic reading one near 16, so 10 separates them.
    // The floor of 50 ms keeps jitter from deciding: if the shorter stroke takes 5 ms, the longer
    // one may take up to 500 ms; at 80 ms it may take up to 800 ms.
    const auto shorter = strokeTime(10'000), longer = strokeTime(40'000);
    EXPECT_LT(longer, 10 * std::max(shorter, std::chrono::milliseconds(50)));
}

// The other side of the limits: values right on them must be accepted, and what is accepted must
// also draw within the time and memory bounds. The sizes come from the decoder's own constants, so
// raising one of those makes this test draw more.
TEST(AnnotationCoding, TheLargestAcceptedGeometryDrawsPromptly) {
    const double far = AnnotationCoding::largestCoordinate, side = AnnotationCoding::largestCanvasSide,
                 widest = AnnotationCoding::largestStyleLength;
    std::string zigzag;
    // A stroke that crosses the drawable area back and forth, as long as a stroke may be.
    const double diagonal = std::hypot(2 * far, 2 * far);
    // The cast rounds down, which keeps the total within the limit. The loop runs one step further
    // because n crossings need n + 1 points: with room for 5.7 diagonals, there are 5 crossings
    // and 6 points.
    const int crossings = static_cast<int>(AnnotationCoding::largestStrokeLength / diagonal);
    for (int i = 0; i <= crossings; ++i)
        zigzag += fmt::format(R"({}{{"x":{},"y":{}}})", i ? "," : "", i % 2 ? far : -far, i % 2 ? far : -far);
    struct Case {
        std::string style, body;
    };
    // Pairs extreme stroke widths with dashed and dotted lines on the largest shapes. The
    // rectangles sit at different places: one begins at -far, and one begins at far - side so that
    // its opposite corner falls exactly on far.
    const Case cases[] = {
        {styleText(widest, "dashed"), rectangleText(0, 0, side, side)},
        {styleText(1e-9, "dotted"), rectangleText(-far, -far, side, side)},
        {styleText(0.5, "dotted"), rectangleText(-far + side, 0, side, side)},
        {styleText(1, "dashed"), rectangleText(0, 0, side, side)},
        {styleText(widest, "dotted"), rectangleText(far - side, far - side, side, side)},
        {styleText(1, "dotted"), R"({"freehand":{"_0":{"points":[)" + zigzag + "]}}}"},
        {styleText(widest, "dashed"), R"({"highlighter":{"_0":{"points":[)" + zigzag + "]}}}"},
        {styleText(2, "dashed", widest),
         R"({"text":{"_0":{"text":"Wide","origin":{"x":10,"y":10},"target":{"x":-1e5,"y":1e5},"hasBackground":true}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style + c.body.substr(0, 120));
        const auto decoded = AnnotationCoding::decodeText(storedAnnotation(c.style, c.body));
        // Stops here on a refusal, since the annotation drawn below is taken from the decoded
        // list.
        ASSERT_TRUE(decoded) << decoded.error().codingPath() << ": " << decoded.error().description();
        const Annotation& a = decoded->all().front();
        // Small on purpose: most of this geometry lies outside the image, and drawing must stay
        // cheap all the same. The render context below is given the same 300 by 200 area.
        QImage image(300, 200, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        // The painter lives inside the measured call, so its setup and the end of painting count
        // towards the cost, and it is gone before the image is.
        const auto cost = test::costOf([&] {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            a.body.draw(painter, a.style, RenderContext{PixelScale(1), false, ImageRect(0, 0, 300, 200)});
        });
        EXPECT_LT(cost.time, test::hangLimit);
        EXPECT_LT(cost.peakGrowthBytes, test::memoryLimit);
    }
}

} // namespace
} // namespace kp
