#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/detail/RectRules.h"

#include <QSizeF>

#include <cstdint>
#include <string>

namespace kp {

// A size in image pixels; may be zero or negative (then it is empty).
struct ImageSize {
    ImagePx width;
    ImagePx height;

    constexpr ImageSize() noexcept = default;
    constexpr ImageSize(ImagePx width, ImagePx height) noexcept : width(width), height(height) {}
    [[nodiscard]] static constexpr ImageSize fromPixels(std::int64_t pixelWidth, std::int64_t pixelHeight) noexcept {
        return {double(pixelWidth), double(pixelHeight)};
    }

    static const ImageSize zero;

    [[nodiscard]] constexpr QSizeF toQSizeF() const noexcept { return {width.value, height.value}; }
    [[nodiscard]] constexpr double area() const noexcept { return width.value * height.value; }
    // 0 when the height is exactly 0.
    [[nodiscard]] constexpr double aspectRatio() const noexcept {
        return height.value == 0.0 ? 0.0 : width.value / height.value;
    }
    // True unless both sides are greater than 0 (a NaN side makes it empty).
    [[nodiscard]] constexpr bool isEmpty() const noexcept { return detail::sizeIsEmpty(*this); }
    // The sides rounded half away from zero, for bitmap dimensions; defined for finite sides in the
    // int64 range (bitmap sizes).
    [[nodiscard]] constexpr std::int64_t pixelWidth() const noexcept {
        return static_cast<std::int64_t>(detail::roundHalfAwayFromZero(width.value));
    }
    [[nodiscard]] constexpr std::int64_t pixelHeight() const noexcept {
        return static_cast<std::int64_t>(detail::roundHalfAwayFromZero(height.value));
    }
    // "1280px×800px"
    [[nodiscard]] std::string description() const { return detail::describeSize(*this); }

    friend constexpr ImageSize operator*(ImageSize s, double d) noexcept { return {s.width * d, s.height * d}; }
    friend constexpr bool operator==(const ImageSize&, const ImageSize&) noexcept = default;
};

inline constexpr ImageSize ImageSize::zero{};

void to_json(nlohmann::ordered_json& j, const ImageSize& s);
void from_json(const nlohmann::ordered_json& j, ImageSize& s);

} // namespace kp

template <>
struct std::hash<kp::ImageSize> {
    std::size_t operator()(const kp::ImageSize& s) const noexcept {
        return kp::detail::hashAll(s.width, s.height);
    }
};
