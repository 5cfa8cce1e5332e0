#pragma once

// The three length types and PixelScale live together: each unit converts into the other only
// through a scale, so the four types refer to one another.

#include "KPGeometry/GeometricScalar.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kp {

class PixelScale;
struct LogicalPt;

// Image pixels.
struct ImagePx : GeometricScalarOps<ImagePx> {
    using GeometricScalarOps::GeometricScalarOps;
    static constexpr std::string_view unitSuffix = "px";
    [[nodiscard]] constexpr LogicalPt inPoints(PixelScale scale) const noexcept;
};

// Logical screen points.
struct LogicalPt : GeometricScalarOps<LogicalPt> {
    using GeometricScalarOps::GeometricScalarOps;
    static constexpr std::string_view unitSuffix = "pt";
    [[nodiscard]] constexpr ImagePx inPixels(PixelScale scale) const noexcept;
};

// View points of the editor's canvas.
struct ViewPt : GeometricScalarOps<ViewPt> {
    using GeometricScalarOps::GeometricScalarOps;
    static constexpr std::string_view unitSuffix = "vp";
};

static_assert(GeometricScalar<ImagePx> && GeometricScalar<LogicalPt> && GeometricScalar<ViewPt>);

// Pixels per point of a display or an image; always greater than 0 when constructed (decoding does
// not check, so a stored value comes back exactly as written).
class PixelScale {
public:
    constexpr PixelScale() noexcept = default;
    // Throws std::invalid_argument unless value > 0 (NaN included).
    constexpr explicit PixelScale(double value) : value_(checked(value)) {}
    [[nodiscard]] static constexpr PixelScale fromPointPixelScale(float value) {
        return PixelScale(checked(double(value)));
    }
    // Bypasses the positivity check; only the decoder uses it.
    [[nodiscard]] static constexpr PixelScale unchecked(double value) noexcept {
        PixelScale s;
        s.value_ = value;
        return s;
    }

    static const PixelScale x1;
    static const PixelScale x2;
    static const PixelScale x3;

    [[nodiscard]] constexpr double value() const noexcept { return value_; }
    [[nodiscard]] constexpr bool isRetina() const noexcept { return value_ > 1.0; }
    [[nodiscard]] constexpr ImagePx pixels(LogicalPt points) const noexcept { return points.value * value_; }
    [[nodiscard]] constexpr LogicalPt points(ImagePx pixels) const noexcept { return pixels.value / value_; }
    // "2.0×", "1.5×": always with a fraction part.
    [[nodiscard]] std::string description() const;
    // The rounded log2 of value × zoom (at least 0.0001); a NaN product gives 0, an infinite one the
    // largest integer.
    [[nodiscard]] std::int64_t bucketed(double zoom) const noexcept;

    friend constexpr bool operator==(PixelScale, PixelScale) noexcept = default;

private:
    static constexpr double checked(double value) {
        if (!(value > 0.0)) throw std::invalid_argument("a pixel scale must be greater than 0");
        return value;
    }

    double value_ = 1.0;
};

inline constexpr PixelScale PixelScale::x1{1.0};
inline constexpr PixelScale PixelScale::x2{2.0};
inline constexpr PixelScale PixelScale::x3{3.0};

constexpr LogicalPt ImagePx::inPoints(PixelScale scale) const noexcept {
    return value / scale.value();
}
constexpr ImagePx LogicalPt::inPixels(PixelScale scale) const noexcept {
    return value * scale.value();
}

// Coded form: a length is a bare JSON number; a scale is {"value": number}.
void to_json(nlohmann::ordered_json& j, ImagePx v);
void from_json(const nlohmann::ordered_json& j, ImagePx& v);
void to_json(nlohmann::ordered_json& j, LogicalPt v);
void from_json(const nlohmann::ordered_json& j, LogicalPt& v);
void to_json(nlohmann::ordered_json& j, ViewPt v);
void from_json(const nlohmann::ordered_json& j, ViewPt& v);
void to_json(nlohmann::ordered_json& j, PixelScale v);
void from_json(const nlohmann::ordered_json& j, PixelScale& v);

} // namespace kp

template <> struct std::hash<kp::PixelScale> {
    std::size_t operator()(kp::PixelScale v) const noexcept { return kp::detail::hashDouble(v.value()); }
};
