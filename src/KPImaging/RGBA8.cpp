#include "KPImaging/RGBA8.h"

#include <fmt/format.h>

#include <cmath>

namespace kp {

namespace {

double linearComponent(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

std::string RGBA8::hexString() const {
    return fmt::format("#{:02X}{:02X}{:02X}", r, g, b);
}

double RGBA8::relativeLuminance() const {
    return (0.2126 * linearComponent(r) + 0.7152 * linearComponent(g)) + 0.0722 * linearComponent(b);
}

} // namespace kp
