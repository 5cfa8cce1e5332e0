#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/detail/SpaceTypes.h"

#include <cstdint>

namespace kp {

// A size in image pixels; may be zero or negative (then it is empty).
struct ImageSize : detail::BasicSize<ImageSize, ImagePx> {
    using BasicSize::BasicSize;

    [[nodiscard]] static constexpr ImageSize fromPixels(std::int64_t pixelWidth,
                                                        std::int64_t pixelHeight) noexcept {
        return {double(pixelWidth), double(pixelHeight)};
    }

    [[nodiscard]] constexpr double area() const noexcept { return width.value * height.value; }
    // 0 when the height is exactly 0.
    [[nodiscard]] constexpr double aspectRatio() const noexcept {
        return height.value == 0.0 ? 0.0 : width.value / height.value;
    }
    // The sides rounded half away from zero, for bitmap dimensions; defined for finite sides within
    // the int64 range (the sizes of real bitmaps).
    [[nodiscard]] constexpr std::int64_t pixelWidth() const noexcept {
        return static_cast<std::int64_t>(detail::roundHalfAwayFromZero(width.value));
    }
    [[nodiscard]] constexpr std::int64_t pixelHeight() const noexcept {
        return static_cast<std::int64_t>(detail::roundHalfAwayFromZero(height.value));
    }

    friend constexpr ImageSize operator*(ImageSize s, double d) noexcept {
        return {s.width * d, s.height * d};
    }
};

void to_json(nlohmann::ordered_json& j, const ImageSize& s);
void from_json(const nlohmann::ordered_json& j, ImageSize& s);

} // namespace kp
