#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/ImageSize.h"
#include "KPGeometry/ImageVector.h"

#include "KPGeometry/detail/Coding.h"

namespace kp {

void to_json(nlohmann::ordered_json& j, const ImagePoint& p) { detail::encodePoint(j, p); }
void from_json(const nlohmann::ordered_json& j, ImagePoint& p) { detail::decodePoint(j, p); }
void to_json(nlohmann::ordered_json& j, const ImageSize& s) { detail::encodeSize(j, s); }
void from_json(const nlohmann::ordered_json& j, ImageSize& s) { detail::decodeSize(j, s); }
void to_json(nlohmann::ordered_json& j, const ImageRect& r) { detail::encodeRect(j, r); }
void from_json(const nlohmann::ordered_json& j, ImageRect& r) { detail::decodeRect(j, r); }

void to_json(nlohmann::ordered_json& j, const ImageVector& v) {
    j = nlohmann::ordered_json::object();
    j["dx"] = v.dx.value;
    j["dy"] = v.dy.value;
}
void from_json(const nlohmann::ordered_json& j, ImageVector& v) {
    v = ImageVector(detail::decodeLength<ImagePx>(j, "dx"), detail::decodeLength<ImagePx>(j, "dy"));
}

} // namespace kp
