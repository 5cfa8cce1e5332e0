/*
 * Formats a pixel as hexadecimal and computes its luminance by linearising each channel before
 * weighting.
 */
#include "KPImaging/RGBA8.h"

#include <fmt/format.h>

#include <cmath>

namespace kp {

double sRGBToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linearToSRGB(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

namespace {

// Values up to 10 take the curve's straight part (10 / 255 ≈ 0.0392), 11 and above the power part.
double linearComponent(std::uint8_t value) {
    return sRGBToLinear(value / 255.0);
}

} // namespace

std::string RGBA8::hexString() const {
    return fmt::format("#{:02X}{:02X}{:02X}", r, g, b);
}

double RGBA8::relativeLuminance() const {
    return (0.2126 * linearComponent(r) + 0.7152 * linearComponent(g)) + 0.0722 * linearComponent(b);
}

} // namespace kp
