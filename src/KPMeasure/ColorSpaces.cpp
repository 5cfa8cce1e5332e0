/*
 * Converts colours between encoded sRGB, HSL, OKLab and OKLCh and computes two kinds of luminance,
 * all without shared state. oklab() expects channels that are already linear; the other functions
 * take encoded ones. oklch() and relativeLuminance() call linearise() themselves, so their input
 * must not be linearised beforehand.
 */
#include "KPMeasure/ColorSpaces.h"

#include "KPImaging/RGBA8.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kp::ColorSpaces {

double linearise(double c) {
    return sRGBToLinear(c);
}

HSL hsl(double r, double g, double b) {
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double l = 0.5 * (max + min);
    const double d = max - min;
    // A grey has no hue, and leaving here keeps a d of zero out of the divisions below.
    if (!(d > 1e-9)) return {0, 0, l};
    const double s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    double h;
    // Counts in sixths of the circle. Red 1, green 0 and blue 0.5 give -0.5 + 6 = 5.5, or 330
    // degrees; without the 6 the hue would be negative.
    if (max == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (max == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    return {h * 60, s, l};
}

OKLab oklab(double linearR, double linearG, double linearB) {
    const double l = std::cbrt(0.4122214708 * linearR + 0.5363325363 * linearG + 0.0514459929 * linearB);
    const double m = std::cbrt(0.2119034982 * linearR + 0.6806995451 * linearG + 0.1073969566 * linearB);
    const double s = std::cbrt(0.0883024619 * linearR + 0.2817188376 * linearG + 0.6299787005 * linearB);
    return {
        0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
        1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
        0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
    };
}

OKLCh oklch(double r, double g, double b) {
    const OKLab lab = oklab(linearise(r), linearise(g), linearise(b));
    const double c = std::sqrt(lab.a * lab.a + lab.b * lab.b);
    double h = std::atan2(lab.b, lab.a) * 180 / std::numbers::pi;
    if (h < 0) h += 360;
    // In a near-grey a and b are little more than rounding noise, and their angle would be
    // arbitrary.
    if (c < 1e-6) h = 0;
    return {lab.l, c, h};
}

double relativeLuminance(double r, double g, double b) {
    return 0.2126 * linearise(r) + 0.7152 * linearise(g) + 0.0722 * linearise(b);
}

double apcaLuminance(double r, double g, double b) {
    return 0.2126729 * std::pow(r, 2.4) + 0.7151522 * std::pow(g, 2.4) + 0.072175 * std::pow(b, 2.4);
}

} // namespace kp::ColorSpaces
