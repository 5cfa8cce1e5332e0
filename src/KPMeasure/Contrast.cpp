/*
 * Rates the contrast of two colours by two measures, each with a luminance of its own. wcag2()
 * gives a ratio that wcagLevel() grades, and apca() gives a signed number that apcaVerdict() puts
 * into words. Swapping the colours leaves wcag2() unchanged but not apca(), so the order of its
 * arguments matters.
 */
#include "KPMeasure/Contrast.h"

#include "KPMeasure/ColorSpaces.h"

#include <algorithm>
#include <cmath>

namespace kp::Contrast {

namespace {

double relativeLuminance(RGBA8 c) {
    return ColorSpaces::relativeLuminance(c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// APCA's soft clamp lifts near-black luminances so that very dark pairs do not read as high contrast.
double clampedScreenLuminance(RGBA8 c) {
    constexpr double blackThreshold = 0.022;
    constexpr double blackClamp = 1.414;
    const double y = ColorSpaces::apcaLuminance(c.r / 255.0, c.g / 255.0, c.b / 255.0);
    // Black, with y at 0, is lifted to about 0.0045. The lift shrinks to nothing at the threshold,
    // so the curve has no jump there.
    return y > blackThreshold ? y : y + std::pow(blackThreshold - y, blackClamp);
}

} // namespace

std::string_view rawValue(WCAGLevel level) {
    switch (level) {
    case WCAGLevel::fail:
        return "Fail";
    case WCAGLevel::aaLarge:
        return "AA Large";
    case WCAGLevel::aa:
        return "AA";
    case WCAGLevel::aaa:
        return "AAA";
    }
    return "Fail";
}

double wcag2(RGBA8 foreground, RGBA8 background) {
    const double l1 = relativeLuminance(foreground);
    const double l2 = relativeLuminance(background);
    // The lighter colour goes on top, so the ratio is at least 1; black and white give 1.05 / 0.05
    // = 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

WCAGLevel wcagLevel(double ratio, bool largeText) {
    // Large text has lower limits and never gets aaLarge: a ratio of 3.5 is aa here but aaLarge
    // for normal text.
    if (largeText) {
        if (ratio >= 4.5) return WCAGLevel::aaa;
        if (ratio >= 3) return WCAGLevel::aa;
        return WCAGLevel::fail;
    }
    if (ratio >= 7) return WCAGLevel::aaa;
    if (ratio >= 4.5) return WCAGLevel::aa;
    if (ratio >= 3) return WCAGLevel::aaLarge;
    return WCAGLevel::fail;
}

double apca(RGBA8 text, RGBA8 background) {
    constexpr double scale = 1.14;
    constexpr double offset = 0.027;
    constexpr double minimumOutput = 0.1;
    const double yText = clampedScreenLuminance(text);
    const double yBackground = clampedScreenLuminance(background);
    if (std::fabs(yBackground - yText) < 0.0005) return 0;
    // Dark text on a lighter ground gives a positive result, the reverse a negative one, each with
    // its own exponents.
    if (yBackground > yText) {
        const double s = (std::pow(yBackground, 0.56) - std::pow(yText, 0.57)) * scale;
        // Weak contrast drops to 0, and the offset pulls the rest toward 0. Black on white gives s
        // of about 1.087 and a result of about 106.
        return s < minimumOutput ? 0 : (s - offset) * 100;
    }
    const double s = (std::pow(yBackground, 0.65) - std::pow(yText, 0.62)) * scale;
    // Mirrors the branch above: s is negative here, so adding the offset pulls it toward 0.
    return s > -minimumOutput ? 0 : (s + offset) * 100;
}

std::string_view apcaVerdict(double lc) {
    // The sign tells only which colour is lighter, so -80 and 80 both read "Body text".
    const double magnitude = std::fabs(lc);
    if (magnitude >= 90) return "Any text";
    if (magnitude >= 75) return "Body text";
    if (magnitude >= 60) return "Large text only";
    if (magnitude >= 45) return "Headlines only";
    if (magnitude >= 30) return "Not for text";
    return "Invisible";
}

} // namespace kp::Contrast
