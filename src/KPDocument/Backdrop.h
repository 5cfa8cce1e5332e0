#pragma once

#include "KPAnnotations/RGBAColor.h"
#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/ImageSize.h"
#include "KPImaging/RasterImage.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace kp {

struct BackdropSolid {
    RGBAColor color;
    friend bool operator==(const BackdropSolid&, const BackdropSolid&) = default;
};

// Runs straight down the canvas, from at the top edge to to at the bottom edge.
struct BackdropGradient {
    RGBAColor from;
    RGBAColor to;
    friend bool operator==(const BackdropGradient&, const BackdropGradient&) = default;
};

// The decoration drawn around a finished shot: an even margin filled with a colour or a vertical
// gradient, the shot's corners rounded, and an optional soft shadow under it.
struct Backdrop {
    using RGBA = RGBAColor;
    using Solid = BackdropSolid;
    using Gradient = BackdropGradient;
    using Background = std::variant<Solid, Gradient>;

    double paddingFraction = 0; // of the shot's shorter side
    double cornerRadius = 0;    // pixels
    double shadowRadius = 0;    // blur in pixels; no shadow unless > 0
    double shadowOpacity = 0;   // 0 to 1; no shadow unless > 0
    Background background = Solid{};

    static const Backdrop plain;
    static const Backdrop dark;

    // The margin on each side for a shot of that size, in whole pixels.
    [[nodiscard]] ImagePx padding(const ImageSize& shotSize) const;
    // The shot drawn on its backdrop, with the shot's pixel scale; the shot itself when it is empty
    // or the canvas cannot be made.
    [[nodiscard]] RasterImage apply(const RasterImage& shot) const;

    friend bool operator==(const Backdrop&, const Backdrop&) = default;
};

inline const Backdrop Backdrop::plain{0.06, 10, 18, 0.22, Solid{{0.94, 0.94, 0.96, 1}}};
inline const Backdrop Backdrop::dark{0.08, 14, 28, 0.3, Solid{{0.11, 0.12, 0.15, 1}}};

void to_json(nlohmann::ordered_json& j, const Backdrop::RGBA& c);
void from_json(const nlohmann::ordered_json& j, Backdrop::RGBA& c);
void to_json(nlohmann::ordered_json& j, const Backdrop::Background& b);
// Throws a type error unless the object holds exactly one of "solid" and "gradient".
void from_json(const nlohmann::ordered_json& j, Backdrop::Background& b);
void to_json(nlohmann::ordered_json& j, const Backdrop& b);
void from_json(const nlohmann::ordered_json& j, Backdrop& b);

} // namespace kp
