// An automatic scrolling capture of another process's scroll area, end to end on the X server.
#include "ScrollPageWindow.h"

#include "KPCapture/ScrollingCaptureController.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11ScrollDriver.h"
#include "KPX11/X11WindowLocator.h"

#include <gtest/gtest.h>

using namespace kp;

TEST(ScrollingCaptureX11, CapturesALongPageAndPutsThePointerBack) {
    X11ScrollDriver driver;
    ASSERT_TRUE(driver.canPost());
    driver.warpPointer(ScreenPoint(1500, 900));
    const auto pointerBefore = driver.pointerLocation();
    ASSERT_TRUE(pointerBefore);

    kp::test::ScrollPageWindow window(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 600), 3000);
    ASSERT_TRUE(window.isShown());
    const ScreenRect area = window.clientArea();
    ASSERT_EQ(area.size.height.value, 600);

    X11WindowLocator locator;
    const auto owner = locator.windowOwner(area.center());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->name, QStringLiteral("Long Page"));
    EXPECT_FALSE(locator.windowOwner(ScreenPoint(area.maxX().value + 300, area.minY().value)));

    X11CaptureService service;
    ScrollingCaptureController controller(service, driver, locator);
    std::vector<std::string> trace;
    controller.setTrace([&](const std::string& line) { trace.push_back(line); });
    auto result = kp::waitFor(controller.capture(area, {}));
    for (const auto& line : trace)
        std::printf("trace: %s\n", line.c_str());
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_EQ(result->rows, 3000);
    auto image = controller.finishedImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(kp::test::firstDifferentRow(image->qImage().convertToFormat(window.page().format()),
                                          window.page(), 2),
              -1);

    const auto pointerAfter = driver.pointerLocation();
    ASSERT_TRUE(pointerAfter);
    EXPECT_EQ(*pointerAfter, *pointerBefore);
}

// Pages that scroll as a browser's do: 120 rows per wheel click, animated and settling over 0.2 to 0.4 s.
// Each capture runs to the end of its page, which the last scroll reaches after only 27 rows, and must
// show the page's own rendering pixel for pixel: the fixed header once at the top, no fixed footer.
TEST(ScrollingCaptureX11, CapturesPagesThatScrollLikeABrowser) {
    using kp::test::PageLayout;
    using kp::test::PageOptions;
    struct Case {
        const char* name;
        PageOptions page;
        int settleMs;
    };
    constexpr int viewport = 900, step = 600; // a 630pt step is five clicks
    PageOptions bars;
    bars.headerRows = 60;
    bars.footerRows = 40;
    bars.contentHeight = viewport - 100 + 3 * step + 27;
    PageOptions blocks;
    blocks.layout = PageLayout::blocks;
    blocks.blankRows = 800; // taller than the 300 rows two frames have in common
    blocks.blockRows = 160;
    blocks.contentHeight = viewport + 4 * step + 27;
    PageOptions flatStart;
    flatStart.flatStartRows = 850;
    flatStart.contentHeight = viewport + 3 * step + 27;
    PageOptions article;
    article.contentHeight = viewport + 3 * step + 27;
    // Each page ends with a 27-row scroll. Eased out, its last row arrives only at the animation's end,
    // after a stretch of a third of the animation without change; longer than the settle check's three
    // captures 50 ms apart, that stretch reads as settled one row early. Animations of 200 ms keep it
    // below 100 ms, as a browser's smooth scrolling of a few rows does.
    const Case cases[] = {
        {"fixed header and footer bars", bars, 200},
        {"flat stretches, white and light gray, between look-alike boxes", blocks, 200},
        {"a first screen that is mostly flat", flatStart, 200},
        {"an end of page reached by a short last scroll", article, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kp::test::ScrollPageWindow window(QStringLiteral(KP_SCROLL_PAGE_WINDOW),
                                          QRect(200, 40, 480, viewport), c.page, {120, c.settleMs});
        ASSERT_TRUE(window.isShown());
        const ScreenRect area = window.clientArea();
        ASSERT_EQ(area.size.height.value, viewport);

        X11CaptureService service;
        X11ScrollDriver driver;
        X11WindowLocator locator;
        ScrollingCaptureController controller(service, driver, locator);
        std::string trace;
        controller.setTrace([&](const std::string& line) { trace += line + "\n"; });
        auto result = kp::waitFor(controller.capture(area, {}));
        ASSERT_TRUE(result) << result.error().message().toStdString() << "\n" << trace;
        EXPECT_DOUBLE_EQ(controller.pointsPerClick(), 120.0) << trace;
        auto image = controller.finishedImage();
        ASSERT_TRUE(image);
        const QImage& expected = window.wholePage();
        EXPECT_EQ(image->qImage().height(), expected.height()) << trace;
        EXPECT_EQ(
            kp::test::firstDifferentRow(image->qImage().convertToFormat(expected.format()), expected, 2), -1)
            << trace;
        ASSERT_FALSE(result->offsets.empty());
        EXPECT_EQ(result->offsets.back(), 27) << trace;
    }
}
