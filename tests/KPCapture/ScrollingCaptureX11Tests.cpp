// An automatic scrolling capture of another process's scroll area, end to end on the X server.
#include "ScrollPageWindow.h"

#include "KPCapture/ScrollingCaptureController.h"
#include "KPCapture/X11CaptureService.h"

#include <gtest/gtest.h>

using namespace kp;

TEST(ScrollingCaptureX11, CapturesALongPageAndPutsThePointerBack) {
    X11ScrollDriver driver;
    ASSERT_TRUE(driver.canPost());
    driver.warpPointer(ScreenPoint(1500, 900));
    const auto pointerBefore = driver.pointerLocation();
    ASSERT_TRUE(pointerBefore);

    kp::testing::ScrollPageWindow window(QStringLiteral(KP_SCROLL_PAGE_WINDOW), QRect(200, 100, 480, 600),
                                         3000);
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
    EXPECT_EQ(kp::testing::firstDifferentRow(image->qImage().convertToFormat(window.page().format()),
                                             window.page(), 2),
              -1);

    const auto pointerAfter = driver.pointerLocation();
    ASSERT_TRUE(pointerAfter);
    EXPECT_EQ(*pointerAfter, *pointerBefore);
}
