/*
 * Pins the exact text ColorFormatter gives for a colour in its different notations, and the
 * ColorSpaces conversions behind such numbers. A table of colour, format and expected text drives
 * the main test, while two others loop over allColorFormats and so also take in a format added
 * there. The locale test changes state shared by the whole process and relies on a guard object to
 * put it back. The remaining tests check conversion values, their edge cases and hashing.
 */
#include "KPMeasure/ColorFormatter.h"
#include "KPMeasure/ColorSpaces.h"

#include <clocale>
#include <cmath>
#include <string>
#include <unordered_set>

#include "TestImages.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using test::rgba;

struct FormatCase {
    RGBA8 color;
    ColorFormat format;
    std::string expected;
};

// Numbers are rounded and lose trailing zeros: alpha 128/255 = 0.50196 prints as 0.5, green
// 144/255 = 0.5647 as 0.565, and a full channel as 1. For the first colour the hue is 60 * (4 +
// (30 - 144) / 225) = 209.6, printed as 210.
const FormatCase formatCases[] = {
    // Dodger blue at half alpha, in every notation.
    {rgba(30, 144, 255, 128), ColorFormat::hex, "#1E90FF"},
    {rgba(30, 144, 255, 128), ColorFormat::hexPlain, "1E90FF"},
    {rgba(30, 144, 255, 128), ColorFormat::rgb, "rgb(30, 144, 255)"},
    {rgba(30, 144, 255, 128), ColorFormat::rgba, "rgba(30, 144, 255, 0.5)"},
    {rgba(30, 144, 255, 128), ColorFormat::hsl, "hsl(210, 100%, 56%)"},
    {rgba(30, 144, 255, 128), ColorFormat::oklch, "oklch(65.2% 0.1901 253.2)"},
    {rgba(30, 144, 255, 128), ColorFormat::declarativeColor, "Color(red: 0.118, green: 0.565, blue: 1)"},
    // White and black.
    {rgba(255, 255, 255), ColorFormat::hex, "#FFFFFF"},
    {rgba(255, 255, 255), ColorFormat::rgba, "rgba(255, 255, 255, 1)"},
    {rgba(255, 255, 255), ColorFormat::hsl, "hsl(0, 0%, 100%)"},
    {rgba(255, 255, 255), ColorFormat::oklch, "oklch(100% 0 0)"},
    {rgba(0, 0, 0), ColorFormat::oklch, "oklch(0% 0 0)"},
    {rgba(0, 0, 0), ColorFormat::declarativeColor, "Color(red: 0, green: 0, blue: 0)"},
    // The hue 359.76 rounds up to 360 and is not wrapped to 0.
    {rgba(255, 0, 1), ColorFormat::hsl, "hsl(360, 100%, 50%)"},
    // Lower-case input bytes still print upper-case digits; single digits are padded.
    {rgba(10, 171, 205), ColorFormat::hex, "#0AABCD"},
    {rgba(1, 2, 3), ColorFormat::hexPlain, "010203"},
    // Alpha appears only in rgba, rounded to two decimals.
    {rgba(1, 2, 3, 64), ColorFormat::rgba, "rgba(1, 2, 3, 0.25)"},
    {rgba(1, 2, 3, 0), ColorFormat::rgba, "rgba(1, 2, 3, 0)"},
    {rgba(1, 2, 3, 0), ColorFormat::hex, "#010203"},
    {rgba(1, 2, 3, 0), ColorFormat::rgb, "rgb(1, 2, 3)"},
    // Greys have hue and chroma 0.
    {rgba(128, 128, 128), ColorFormat::hsl, "hsl(0, 0%, 50%)"},
    {rgba(128, 128, 128), ColorFormat::oklch, "oklch(60% 0 0)"},
    {rgba(0, 0, 1), ColorFormat::declarativeColor, "Color(red: 0, green: 0, blue: 0.004)"},
    // Primaries, recomputed independently from the OKLab matrices.
    {rgba(255, 0, 0), ColorFormat::oklch, "oklch(62.8% 0.2577 29.2)"},
    {rgba(0, 255, 0), ColorFormat::oklch, "oklch(86.6% 0.2948 142.5)"},
    {rgba(0, 0, 255), ColorFormat::oklch, "oklch(45.2% 0.3132 264.1)"},
    {rgba(200, 120, 40), ColorFormat::oklch, "oklch(64.7% 0.1343 60.6)"},
    {rgba(200, 120, 40), ColorFormat::hsl, "hsl(30, 67%, 47%)"},
    {rgba(0, 255, 0), ColorFormat::hsl, "hsl(120, 100%, 50%)"},
};

TEST(ColorFormatter, FormatsEveryNotation) {
    // The int() casts make the channels show as numbers in a failure message, since a byte-sized
    // value would be streamed as a character.
    for (const FormatCase& c : formatCases)
        EXPECT_EQ(ColorFormatter::string(c.color, c.format), c.expected)
            << rawValue(c.format) << " of " << int(c.color.r) << "," << int(c.color.g) << ","
            << int(c.color.b);
}

TEST(ColorFormatter, AlphaChangesOnlyRgba) {
    for (ColorFormat format : allColorFormats) {
        const std::string opaque = ColorFormatter::string(rgba(30, 144, 255, 255), format);
        const std::string clear = ColorFormatter::string(rgba(30, 144, 255, 0), format);
        // The rgba texts end in 1 and 0 here, so they must differ. In the other formats a
        // difference would mean that alpha had leaked into the text.
        if (format == ColorFormat::rgba)
            EXPECT_NE(opaque, clear);
        else
            EXPECT_EQ(opaque, clear) << rawValue(format);
    }
}

TEST(ColorFormatter, RawValuesRoundTrip) {
    for (ColorFormat format : allColorFormats)
        EXPECT_EQ(colorFormatFromRawValue(rawValue(format)), format);
    // The round trip above would still pass if a name were changed in both directions, so one
    // spelling is fixed literally.
    EXPECT_EQ(rawValue(ColorFormat::declarativeColor), "declarativeColor");
    // The lookup is case-sensitive, and an unknown name gives nullopt rather than a default
    // format.
    EXPECT_EQ(colorFormatFromRawValue("HEX"), std::nullopt);
}

// Restores the process locale however the test ends.
class LocaleGuard {
public:
    // Passing nullptr only asks for the current locale. The returned pointer may be overwritten by
    // a later setlocale call, so the text is copied into a string.
    LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

TEST(ColorFormatter, IgnoresTheProcessLocale) {
    // The guard has to exist before the locale is changed, or it would save the German one. Its
    // destructor also runs when the test is skipped below.
    LocaleGuard guard;
    // setlocale returns null and changes nothing when the locale is missing. German writes a
    // decimal comma, so formatting that followed the locale would give "0,5" below.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed on this machine";
    EXPECT_EQ(ColorFormatter::string(rgba(30, 144, 255, 128), ColorFormat::rgba), "rgba(30, 144, 255, 0.5)");
    EXPECT_EQ(ColorFormatter::string(rgba(30, 144, 255), ColorFormat::oklch), "oklch(65.2% 0.1901 253.2)");
    EXPECT_EQ(ColorFormatter::string(rgba(30, 144, 255), ColorFormat::declarativeColor),
              "Color(red: 0.118, green: 0.565, blue: 1)");
}

TEST(ColorSpaces, Conversions) {
    // 0.04045 is the upper end of the linear segment of the sRGB curve and still belongs to it,
    // hence the plain division.
    EXPECT_DOUBLE_EQ(ColorSpaces::linearise(0.04045), 0.04045 / 12.92);
    EXPECT_NEAR(ColorSpaces::linearise(0.5), 0.21404114048223255, 1e-15);
    EXPECT_DOUBLE_EQ(ColorSpaces::linearise(1), 1);
    EXPECT_DOUBLE_EQ(ColorSpaces::relativeLuminance(1, 0, 0), 0.2126);
    EXPECT_DOUBLE_EQ(ColorSpaces::relativeLuminance(1, 1, 1), 1);
    // The result is slightly above 1 because the APCA channel weights add up to 1.0000001, so an
    // exact comparison with 1 would fail.
    EXPECT_NEAR(ColorSpaces::apcaLuminance(1, 1, 1), 1.0000001, 1e-12);
    // The power curve has no linear toe: at 0.04 it is well below the sRGB segment's value.
    EXPECT_NEAR(ColorSpaces::apcaLuminance(0.04, 0.04, 0.04), std::pow(0.04, 2.4) * 1.0000001, 1e-15);

    const HSL h = ColorSpaces::hsl(0, 0, 1);
    EXPECT_DOUBLE_EQ(h.h, 240);
    EXPECT_DOUBLE_EQ(h.s, 1);
    EXPECT_DOUBLE_EQ(h.l, 0.5);
    // For a grey the largest and smallest channels are equal. Hue and saturation must then be
    // exactly 0, not the result of dividing by a zero span.
    EXPECT_EQ(ColorSpaces::hsl(0.3, 0.3, 0.3), (HSL{0, 0, 0.3}));

    const OKLab white = ColorSpaces::oklab(1, 1, 1);
    // The OKLab matrices are published with rounded coefficients, so white only comes close to (1,
    // 0, 0).
    EXPECT_NEAR(white.l, 1, 1e-6);
    EXPECT_NEAR(white.a, 0, 1e-6);
    EXPECT_NEAR(white.b, 0, 1e-6);
    // Such rounding could leave a grey with tiny a and b values, whose angle would be meaningless,
    // so the hue must be exactly 0.
    EXPECT_EQ(ColorSpaces::oklch(0.5, 0.5, 0.5).h, 0);
}

TEST(ColorSpaces, ValuesHashAlikeWhenEqual) {
    // 0.0 and -0.0 compare equal but have different bits. Hashing the raw bits would break the
    // rule that equal values hash alike, and sets would then keep both.
    EXPECT_EQ(std::hash<HSL>{}(HSL{0.0, 1, 2}), std::hash<HSL>{}(HSL{-0.0, 1, 2}));
    std::unordered_set<OKLCh> set{{0.5, 0.1, 30}, {0.5, 0.1, 30}, {0.5, 0.1, 31}};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace kp
