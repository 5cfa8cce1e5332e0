#pragma once
// Reading JSON that comes from outside the program (files, stored texts, pasted data) with bounds: the
// text is checked in one pass before any value is built, so a hostile input costs time linear in its
// length and never nests deeper than the reader allows. Every walk over the value afterwards may then
// recurse: its depth is bounded.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

enum class JsonRefusal {
    invalid, // not one well-formed JSON value (a number beyond a double included)
    tooDeep, // arrays and objects nested deeper than allowed
    tooWide, // an object with more members than allowed
};

struct JsonLimits {
    int maximumDepth = 64; // the outermost array or object is at depth 1
    // Objects that keep their members in order look each key up among the others, so their cost grows
    // with the square of their size: they are bounded too.
    std::size_t maximumMembers = 1024;
};

namespace detail {

// Follows the parser's events without keeping any of them.
class JsonBoundsCheck {
public:
    explicit JsonBoundsCheck(JsonLimits limits)
        : limits_(limits), members_(static_cast<std::size_t>(std::max(limits.maximumDepth, 0))) {}

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(std::vector<std::uint8_t>&) { return true; }
    bool start_object(std::size_t) { return enter(); }
    bool key(std::string&) {
        if (++members_[static_cast<std::size_t>(depth_ - 1)] <= limits_.maximumMembers) return true;
        refusal_ = JsonRefusal::tooWide;
        return false;
    }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        refusal_ = JsonRefusal::invalid;
        return false;
    }

    [[nodiscard]] JsonRefusal refusal() const { return refusal_; }

private:
    bool enter() {
        if (depth_ >= limits_.maximumDepth) {
            refusal_ = JsonRefusal::tooDeep;
            return false;
        }
        members_[static_cast<std::size_t>(depth_++)] = 0;
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }

    JsonLimits limits_;
    int depth_ = 0;
    std::vector<std::size_t> members_; // per open level: the members read so far
    JsonRefusal refusal_ = JsonRefusal::invalid;
};

} // namespace detail

// Parses text as one JSON value of type Json (nlohmann::json or ordered_json) within the limits.
template <class Json>
[[nodiscard]] std::expected<Json, JsonRefusal> parseBoundedJson(std::string_view text,
                                                                JsonLimits limits = {}) {
    detail::JsonBoundsCheck check(limits);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &check)) return std::unexpected(check.refusal());
    // The check saw the whole text well-formed, so this parse cannot fail; it is cheap insurance all the
    // same.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::unexpected(JsonRefusal::invalid);
    return value;
}

} // namespace kp
