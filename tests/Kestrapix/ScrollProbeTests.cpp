// The scroll probe's choices that need no desktop: which window it takes, the region it scrolls, the
// name it is asked for, and what it reads from two frames.
#include "KPStitch/GrayFrame.h"
#include "Kestrapix/ScrollProbe.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

namespace kp {
namespace {

using ScrollProbe::Target;
using ScrollProbe::Window;

Window window(std::uint32_t pid, QStringList names, double width, double height, bool ordinary = true) {
    return Window{ordinary, pid, std::move(names), ScreenRect(QRectF(10, 20, width, height))};
}

TEST(ScrollProbe, takesTheFrontmostLargeWindowOfAnotherApplication) {
    constexpr std::uint32_t self = 100;
    const Window editor = window(7, {"Editor", "editor"}, 800, 600);
    const Window browser = window(8, {"Browser", "browser"}, 1200, 900);
    struct Case {
        const char* name;
        std::vector<Window> windows;
        std::optional<QString> named;
        std::optional<std::int32_t> pid; // of the target; none when there is none
    };
    const Case cases[] = {
        {"the front-most qualifying window", {editor, browser}, std::nullopt, 7},
        {"a name compared ignoring case", {editor, browser}, QStringLiteral("bROWSER"), 8},
        {"the instance name counts too",
         {editor, window(9, {"Org.Browser", "browser-bin"}, 900, 900)},
         QStringLiteral("Browser-Bin"),
         9},
        {"a name nothing carries", {editor, browser}, QStringLiteral("Mail"), std::nullopt},
        {"our own window is passed over", {window(self, {"Kestrapix"}, 900, 900), browser}, std::nullopt, 8},
        {"exactly 300 points wide", {window(7, {"A"}, 300, 900), browser}, std::nullopt, 8},
        {"exactly 300 points tall", {window(7, {"A"}, 900, 300), browser}, std::nullopt, 8},
        {"301 by 301 points", {window(7, {"A"}, 301, 301), browser}, std::nullopt, 7},
        {"a panel or menu", {window(7, {"Panel"}, 1900, 400, false), browser}, std::nullopt, 8},
        {"no application name", {window(7, {}, 900, 900), browser}, std::nullopt, 8},
        {"no process",
         {Window{true, std::nullopt, {"A"}, ScreenRect(QRectF(0, 0, 900, 900))}},
         std::nullopt,
         std::nullopt},
        {"no bounds", {Window{true, 7, {"A"}, std::nullopt}}, std::nullopt, std::nullopt},
        {"no windows at all", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = ScrollProbe::frontmostScrollable(c.windows, c.named, self);
        ASSERT_EQ(target.has_value(), c.pid.has_value());
        if (target) {
            EXPECT_EQ(target->pid, *c.pid);
        }
    }
    const auto target = ScrollProbe::frontmostScrollable({browser}, std::nullopt, self);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, (Target{"Browser", 8, ScreenRect(QRectF(10, 20, 1200, 900))}));
}

TEST(ScrollProbe, theRegionIsInsetAndScrolledBySeventyPerCent) {
    const ScreenRect region = ScrollProbe::probeRegion(ScreenRect(QRectF(40, 80, 1200, 900)));
    EXPECT_EQ(region, ScreenRect(QRectF(44, 140, 1176, 780)));
    EXPECT_EQ(ScrollProbe::scrollAmount(region), 546);
    EXPECT_EQ(ScrollProbe::scrollAmount(ScreenRect(QRectF(0, 0, 100, 781))), 546); // 546.7, truncated
    // A window 319 points tall leaves a region of 199, too short; 320 leaves 200.
    EXPECT_EQ(ScrollProbe::probeRegion(ScreenRect(QRectF(0, 0, 400, 319))).height().value, 199);
    EXPECT_EQ(ScrollProbe::probeRegion(ScreenRect(QRectF(0, 0, 400, 320))).height().value, 200);
}

TEST(ScrollProbe, theNameIsTheArgumentRightAfterTheSwitch) {
    struct Case {
        QStringList arguments;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {{"kestrapix", "--scroll-probe", "Browser"}, QStringLiteral("Browser")},
        {{"kestrapix", "--scroll-probe", "My Editor; rm -rf ~"}, QStringLiteral("My Editor; rm -rf ~")},
        {{"kestrapix", "--scroll-probe"}, std::nullopt},
        {{"kestrapix", "Browser", "--scroll-probe"}, std::nullopt},
        {{"kestrapix", "--scroll-probe", "--diagnose"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(ScrollProbe::requestedName(c.arguments), c.name);
    }
}

// Rows of noise, so that every offset but the true one lines up badly.
GrayFrame noisePage(std::int64_t width, std::int64_t height, std::int64_t firstRow) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width * height));
    for (std::int64_t y = firstRow; y < firstRow + height; ++y) {
        std::mt19937 rows(static_cast<unsigned>(y));
        for (std::int64_t x = 0; x < width; ++x)
            pixels.push_back(static_cast<std::uint8_t>(rows() % 256));
    }
    return GrayFrame(width, height, std::move(pixels));
}

TEST(ScrollProbe, measuresHowFarThePageMovedForward) {
    const GrayFrame before = noisePage(96, 400, 0), after = noisePage(96, 400, 120);
    const QStringList lines = ScrollProbe::measure(before, after, 280);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "  commanded 280 pt");
    EXPECT_TRUE(lines[1].startsWith("  forward:  120 px, high, score 1.000")) << lines[1].toStdString();
}

// A page behind a smooth shading (a large photo, a gradient banner) moved by 600 rows: the correlator's
// template holds shading only, which fits best one row away. A few rows of text further down, inside the
// overlap, show the real distance.
TEST(ScrollProbe, theFigureIsHowFarThePageMoved) {
    constexpr std::int64_t width = 96;
    auto page = [&](std::int64_t firstRow) {
        std::vector<std::uint8_t> pixels;
        for (std::int64_t y = firstRow; y < firstRow + 900; ++y) {
            const double t = static_cast<double>(y) / 2000.0;
            std::mt19937 rows(static_cast<unsigned>(y));
            for (std::int64_t x = 0; x < width; ++x) {
                const bool text = y >= 860 && y < 890 && rows() % 3 == 0;
                pixels.push_back(text ? 20 : static_cast<std::uint8_t>(40 + 180 * t * t));
            }
        }
        return GrayFrame(width, 900, std::move(pixels));
    };
    const GrayFrame before = page(0), after = page(600);
    EXPECT_EQ(ScrollProbe::pixelMovement(before, after), 600);
    EXPECT_EQ(ScrollProbe::pixelMovement(after, before), -600);
    const QStringList lines = ScrollProbe::measure(before, after, 420);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), "  on the pixels: 600 px") << lines.join('\n').toStdString();
    // The correlator's own readings stay, marked where the pixels do not bear them out.
    for (const QString& line : lines.filter(QRegularExpression("^  (forward|backward): ")))
        EXPECT_TRUE(line.startsWith("  forward:  600 px,") || line.endsWith("(not borne out by the pixels)"))
            << line.toStdString();
    EXPECT_TRUE(ScrollProbe::agrees(before, after, 600));
    EXPECT_TRUE(ScrollProbe::agrees(after, before, -600));
    EXPECT_FALSE(ScrollProbe::agrees(before, after, 601));
    EXPECT_FALSE(ScrollProbe::agrees(before, after, -600));
    // Frames that share only the shading show no distance, and none is made up.
    EXPECT_EQ(ScrollProbe::pixelMovement(page(600), page(1000)), std::nullopt);
}

// A page of noise under a fixed header and over a fixed footer, as a site's bars stay put: the rows that
// stayed put are no evidence, and compared at the page's offset they would reject it.
TEST(ScrollProbe, rowsThatStayedPutAreLeftOutOfTheFigure) {
    constexpr std::int64_t width = 96, height = 400, header = 40, footer = 30;
    auto framed = [&](std::int64_t scroll) {
        GrayFrame content = noisePage(width, height, scroll);
        std::vector<std::uint8_t> pixels(content.row(0), content.row(0) + width * height);
        for (std::int64_t y = 0; y < height; ++y) {
            if (y >= header && y < height - footer) continue;
            // Bars with an edge of their own, so that they are not flat.
            for (std::int64_t x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y * width + x)] =
                    static_cast<std::uint8_t>((x / 8 + y) % 2 ? 30 : 220);
        }
        return GrayFrame(width, height, std::move(pixels));
    };
    const GrayFrame before = framed(0), after = framed(120);
    EXPECT_EQ(ScrollProbe::pixelMovement(before, after), 120);
    EXPECT_EQ(ScrollProbe::pixelMovement(after, before), -120);
    EXPECT_TRUE(ScrollProbe::agrees(before, after, 120));
    EXPECT_FALSE(ScrollProbe::agrees(before, after, 121));
}

} // namespace
} // namespace kp
