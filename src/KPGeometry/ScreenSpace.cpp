/*
 * Converts screen geometry and display descriptions to and from JSON. Points, sizes and rectangles
 * go through the shared templates, while a topology encodes and decodes its displays one by one
 * through the snapshot coders. Decoders check and read every field before assigning the result, so
 * a decoding error leaves the target as it was.
 */
#include "KPGeometry/DisplaySnapshot.h"
#include "KPGeometry/DisplayTopology.h"
#include "KPGeometry/ScreenPoint.h"
#include "KPGeometry/ScreenRect.h"
#include "KPGeometry/ScreenSize.h"

#include "KPGeometry/detail/Coding.h"

#include <limits>

namespace kp {

using detail::Json;

void to_json(Json& j, const ScreenPoint& p) {
    detail::encodePoint(j, p);
}
void from_json(const Json& j, ScreenPoint& p) {
    detail::decodePoint(j, p);
}
void to_json(Json& j, const ScreenSize& s) {
    detail::encodeSize(j, s);
}
void from_json(const Json& j, ScreenSize& s) {
    detail::decodeSize(j, s);
}
void to_json(Json& j, const ScreenRect& r) {
    detail::encodeRect(j, r);
}
void from_json(const Json& j, ScreenRect& r) {
    detail::decodeRect(j, r);
}

namespace {

// A display identifier is a whole number that fits 32 unsigned bits; the coder's own conversion would
// truncate a fraction and wrap a negative number.
std::uint32_t decodeDisplayID(const Json& j) {
    // A number written with a fraction part, such as 1.0, is stored as floating point and is
    // refused here even though it is whole.
    if (!j.is_number_integer()) detail::throwTypeError(j, "an integer");
    // The parser stores non-negative integers as unsigned, so -1 fails the first test. 4294967295
    // is the largest value accepted; 4294967296 falls through to the range error.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(j.get<std::uint64_t>());
    throw Json::out_of_range::create(406, "display identifier out of range: " + j.dump(), &j);
}

// An optional text: a missing key or null is absent.
std::optional<std::string> decodeOptionalText(const Json& j, const char* key) {
    const auto it = j.find(key);
    // Only absence is tolerated: a value of another type, such as a number, makes get throw.
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace

void to_json(Json& j, const DisplaySnapshot& d) {
    j = Json::object();
    j["displayID"] = d.displayID();
    // An absent text leaves its key out instead of writing null; the decoder accepts both forms.
    if (d.uuid()) j["uuid"] = *d.uuid();
    j["frame"] = d.frame();
    j["scale"] = d.scale();
    j["isPrimary"] = d.isPrimary();
    if (d.localizedName()) j["localizedName"] = *d.localizedName();
}

void from_json(const Json& j, DisplaySnapshot& d) {
    // Reading this member first also proves that j is an object, which the optional lookups below
    // do not check themselves.
    const std::uint32_t displayID = decodeDisplayID(detail::member(j, "displayID"));
    std::optional<std::string> uuid = decodeOptionalText(j, "uuid");
    const auto frame = detail::member(j, "frame").get<ScreenRect>();
    const auto scale = detail::member(j, "scale").get<PixelScale>();
    const Json& primary = detail::member(j, "isPrimary");
    if (!primary.is_boolean()) detail::throwTypeError(primary, "boolean");
    std::optional<std::string> localizedName = decodeOptionalText(j, "localizedName");
    d = DisplaySnapshot(displayID, std::move(uuid), frame, scale, primary.get<bool>(),
                        std::move(localizedName));
}

void to_json(Json& j, const DisplayTopology& t) {
    j = Json::object();
    // Created before the loop so that a topology without displays is written as [] and not as
    // null, which the decoder would reject.
    j["displays"] = Json::array();
    for (const auto& d : t.displays())
        j["displays"].push_back(d);
    // The key differs from the accessor's name. The decoder looks up the same key, so changing it
    // on one side breaks the round trip.
    j["globalCocoaBounds"] = t.globalYUpBounds();
}

void from_json(const Json& j, DisplayTopology& t) {
    const Json& list = detail::member(j, "displays");
    if (!list.is_array()) detail::throwTypeError(list, "array");
    std::vector<DisplaySnapshot> displays;
    displays.reserve(list.size());
    // One malformed display throws and fails the whole topology; no entry is skipped.
    for (const auto& item : list)
        displays.push_back(item.get<DisplaySnapshot>());
    t = DisplayTopology(std::move(displays), detail::member(j, "globalCocoaBounds").get<ScreenRect>());
}

} // namespace kp
