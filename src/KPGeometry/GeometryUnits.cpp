/*
 * Turns lengths and pixel scales into text and JSON, and sorts effective scales into power-of-two
 * buckets. In JSON a length is a bare number while a pixel scale is an object with a "value"
 * member; both are read back through decodeNumber.
 */
#include "KPGeometry/GeometryUnits.h"

#include "KPGeometry/detail/Coding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kp {

namespace detail {

std::string shortestText(double value) {
    // Handled first because to_chars may write a NaN's sign, as "-nan".
    if (std::isnan(value)) return "nan";
    // Fixed notation never switches to an exponent; the longest finite double is 309 digits plus a fraction.
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string describeLength(double value, std::string_view suffix) {
    // Rounds in thousandths: 1.23456 becomes 1234.56, then 1235, then 1.235.
    const double r = roundHalfAwayFromZero(value * 1000.0) / 1000.0;
    std::string text;
    // 2^63 is the first magnitude an int64 cannot hold; such values (and infinities) keep the
    // floating-point text, which is integral there anyway.
    constexpr double int64Limit = 9223372036854775808.0;
    // A NaN fails the equality and takes the text path. The integer path also drops a negative
    // zero's sign, so -0.0004 prints as "0".
    if (r == roundHalfAwayFromZero(r) && std::fabs(r) < int64Limit) {
        text = std::to_string(static_cast<std::int64_t>(r));
    } else {
        text = shortestText(r);
    }
    text.append(suffix);
    return text;
}

} // namespace detail

std::string PixelScale::description() const {
    std::string text = detail::shortestText(value_);
    // Whole scales keep one decimal, so 2 reads "2.0×" beside "1.5×"; infinities and NaN get no
    // suffix digits.
    if (std::isfinite(value_) && text.find('.') == std::string::npos) text += ".0";
    text += "\u00D7";
    return text;
}

std::int64_t PixelScale::bucketed(double zoom) const noexcept {
    double p = value_ * zoom;
    // The floor keeps zero and negative products out of the logarithm and makes -13 the lowest
    // bucket. A NaN passes through it.
    if (p < 0.0001) p = 0.0001;
    // A scale of 2 at zoom 1.5 gives 3, whose log2 of about 1.58 rounds to bucket 2.
    const double bucket = detail::roundHalfAwayFromZero(std::log2(p));
    // NaN and infinity must be caught before the cast, which is undefined for values an int64
    // cannot hold.
    if (std::isnan(bucket)) return 0;
    if (bucket >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bucket);
}

void to_json(nlohmann::ordered_json& j, ImagePx v) {
    j = v.value;
}
void from_json(const nlohmann::ordered_json& j, ImagePx& v) {
    v = ImagePx(detail::decodeNumber(j));
}
void to_json(nlohmann::ordered_json& j, LogicalPt v) {
    j = v.value;
}
void from_json(const nlohmann::ordered_json& j, LogicalPt& v) {
    v = LogicalPt(detail::decodeNumber(j));
}
void to_json(nlohmann::ordered_json& j, ViewPt v) {
    j = v.value;
}
void from_json(const nlohmann::ordered_json& j, ViewPt& v) {
    v = ViewPt(detail::decodeNumber(j));
}

void to_json(nlohmann::ordered_json& j, PixelScale v) {
    j = nlohmann::ordered_json::object();
    j["value"] = v.value();
}
void from_json(const nlohmann::ordered_json& j, PixelScale& v) {
    v = PixelScale::unchecked(detail::decodeNumber(detail::member(j, "value")));
}

} // namespace kp
