/*
 * Checks that JSON text is refused for being too deep, too wide or malformed, and otherwise parsed
 * in full. Two helpers build texts of an exact depth or width, so the cases can sit right at a
 * limit and one past it. A single loop then runs each case through the parser.
 */
#include "KPBase/BoundedJson.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kp {
namespace {

// Depth 3 gives "[[[]]]"; the closing half comes last, so cutting the text in the middle leaves
// only opening brackets.
std::string arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Each value is an array, so objectOf(2) is {"k0":[0],"k1":[1]} and the members' own contents are
// walked as well.
std::string objectOf(int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[" + std::to_string(i) + "]";
    return text + "}";
}

TEST(BoundedJson, LimitsHoldToTheLevelAndTheMember) {
    struct Case {
        std::string text;
        JsonLimits limits;
        std::optional<JsonRefusal> refusal; // none: parsed
    };
    const Case cases[] = {
        {arrays(8), {.maximumDepth = 8}, std::nullopt},
        {arrays(9), {.maximumDepth = 8}, JsonRefusal::tooDeep},
        {R"({"a":{"b":[1]}})", {.maximumDepth = 3}, std::nullopt},
        {R"({"a":{"b":[[1]]}})", {.maximumDepth = 3}, JsonRefusal::tooDeep},
        {"7", {.maximumDepth = 0}, std::nullopt}, // a scalar has no depth
        {objectOf(16), {.maximumMembers = 16}, std::nullopt},
        {objectOf(17), {.maximumMembers = 16}, JsonRefusal::tooWide},
        // Members count per object, not across siblings or levels.
        {"[" + objectOf(16) + "," + objectOf(16) + "]", {.maximumMembers = 16}, std::nullopt},
        {"{\"a\":" + objectOf(16) + ",\"b\":1}", {.maximumMembers = 16}, std::nullopt},
        {"", {}, JsonRefusal::invalid},
        {"[1,]", {}, JsonRefusal::invalid},
        {"1e400", {}, JsonRefusal::invalid},
        {"{} {}", {}, JsonRefusal::invalid},
        {"\"\xff\"", {}, JsonRefusal::invalid},
        // The refusal comes at the first level too many, before the rest is even well-formed.
        {arrays(100'000).substr(0, 100'000), {}, JsonRefusal::tooDeep},
    };
    for (const Case& c : cases) {
        const auto parsed = parseBoundedJson<nlohmann::ordered_json>(c.text, c.limits);
        if (c.refusal) {
            // Cuts the text in the message, as one case is 100,000 characters long.
            ASSERT_FALSE(parsed) << c.text.substr(0, 60);
            EXPECT_EQ(parsed.error(), *c.refusal) << c.text.substr(0, 60);
        } else {
            ASSERT_TRUE(parsed) << c.text.substr(0, 60);
            // The limits may only decide whether a text is accepted, so an accepted one must equal
            // the library's own result.
            EXPECT_EQ(*parsed, nlohmann::ordered_json::parse(c.text));
        }
    }
}

} // namespace
} // namespace kp
