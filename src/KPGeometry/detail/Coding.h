#pragma once

// Shared by the coders of every space: the coded forms of points, sizes and rectangles are the same
// in each, only the length type differs. Included only by .cpp files (it pulls in the full JSON header).

#include "KPGeometry/GeometricScalar.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kp::detail {

using Json = nlohmann::ordered_json;

// The coder's own error for a value of the wrong type ("type must be number, but is string").
[[noreturn]] inline void throwTypeError(const Json& j, const char* expected) {
    throw Json::type_error::create(302, std::string("type must be ") + expected + ", but is " + j.type_name(),
                                   &j);
}

// The coder's own conversions accept booleans as numbers; a length must be a real number.
[[nodiscard]] inline double decodeNumber(const Json& j) {
    if (!j.is_number()) throwTypeError(j, "number");
    return j.get<double>();
}

// The member `key` of the object j; missing keys and non-objects fail with the coder's errors.
[[nodiscard]] inline const Json& member(const Json& j, const char* key) {
    if (!j.is_object()) throwTypeError(j, "object");
    return j.at(key);
}

template <GeometricScalar L> [[nodiscard]] L decodeLength(const Json& j, const char* key) {
    return L{decodeNumber(member(j, key))};
}

// Points {"x", "y"}, vectors {"dx", "dy"}, sizes {"width", "height"}: two lengths under two keys, in
// that order; rectangles {"origin", "size"}.
template <GeometricScalar L>
void encodePair(Json& j, const char* firstKey, L first, const char* secondKey, L second) {
    j = Json::object();
    j[firstKey] = first.value;
    j[secondKey] = second.value;
}
template <class T, GeometricScalar L = typename T::Length>
[[nodiscard]] T decodePair(const Json& j, const char* firstKey, const char* secondKey) {
    return T(decodeLength<L>(j, firstKey), decodeLength<L>(j, secondKey));
}
template <class P> void encodePoint(Json& j, const P& p) {
    encodePair(j, "x", p.x, "y", p.y);
}
template <class P> void decodePoint(const Json& j, P& p) {
    p = decodePair<P>(j, "x", "y");
}
template <class S> void encodeSize(Json& j, const S& s) {
    encodePair(j, "width", s.width, "height", s.height);
}
template <class S> void decodeSize(const Json& j, S& s) {
    s = decodePair<S>(j, "width", "height");
}
template <class R> void encodeRect(Json& j, const R& r) {
    j = Json::object();
    encodePoint(j["origin"], r.origin);
    encodeSize(j["size"], r.size);
}
template <class R> void decodeRect(const Json& j, R& r) {
    decltype(r.origin) origin;
    decltype(r.size) size;
    decodePoint(member(j, "origin"), origin);
    decodeSize(member(j, "size"), size);
    r = R(origin, size);
}

} // namespace kp::detail
