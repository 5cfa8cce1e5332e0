/*
 * Connects the image-space types to the JSON library, which finds these to_json and from_json
 * overloads by argument type. Each one delegates to the shared templates in Coding.h, so key names
 * and type errors match those of the screen space.
 */
#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/ImageSize.h"
#include "KPGeometry/ImageVector.h"

#include "KPGeometry/detail/Coding.h"

namespace kp {

void to_json(nlohmann::ordered_json& j, const ImagePoint& p) {
    detail::encodePoint(j, p);
}
void from_json(const nlohmann::ordered_json& j, ImagePoint& p) {
    detail::decodePoint(j, p);
}
void to_json(nlohmann::ordered_json& j, const ImageSize& s) {
    detail::encodeSize(j, s);
}
void from_json(const nlohmann::ordered_json& j, ImageSize& s) {
    detail::decodeSize(j, s);
}
void to_json(nlohmann::ordered_json& j, const ImageRect& r) {
    detail::encodeRect(j, r);
}
void from_json(const nlohmann::ordered_json& j, ImageRect& r) {
    detail::decodeRect(j, r);
}

void to_json(nlohmann::ordered_json& j, const ImageVector& v) {
    detail::encodePair(j, "dx", v.dx, "dy", v.dy);
}
void from_json(const nlohmann::ordered_json& j, ImageVector& v) {
    // The length type is spelled out because ImageVector has no Length alias for decodePair to
    // default to.
    v = detail::decodePair<ImageVector, ImagePx>(j, "dx", "dy");
}

} // namespace kp
