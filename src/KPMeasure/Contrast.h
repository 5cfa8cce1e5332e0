#pragma once

#include "KPImaging/RGBA8.h"

#include <string_view>

namespace kp {

// Two readability measures of one colour on another: the WCAG 2 contrast ratio with its conformance level,
// and the APCA lightness contrast Lc (revision APCA-W3 0.1.9). Both use r, g and b only; alpha is ignored.
namespace Contrast {

enum class WCAGLevel { fail, aaLarge, aa, aaa };

// The text the status line shows: "Fail", "AA Large", "AA", "AAA".
[[nodiscard]] std::string_view rawValue(WCAGLevel level);

// From 1 to 21, symmetric in its arguments.
[[nodiscard]] double wcag2(RGBA8 foreground, RGBA8 background);
// Each bound belongs to the higher level.
[[nodiscard]] WCAGLevel wcagLevel(double ratio, bool largeText);
// Positive for darker text on a lighter background, negative for the reverse; order matters.
[[nodiscard]] double apca(RGBA8 text, RGBA8 background);
// What text sizes an Lc suits, by its magnitude.
[[nodiscard]] std::string_view apcaVerdict(double lc);

} // namespace Contrast

} // namespace kp
