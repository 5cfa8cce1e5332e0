#pragma once
// The scroll page window of another process, started for one test or benchmark run.

#include "../KPStitch/SyntheticPage.h"
#include "ChildWindow.h"

#include "KPGeometry/ScreenRect.h"

#include <QImage>
#include <QRect>

#include <cstdint>

namespace kp::test {

// How the window answers the wheel: the toolkit's own immediate step, or a browser's smooth scrolling
// of a fixed number of rows per click that settles over a while.
struct PageScrolling {
    int rowsPerClick = 0; // 0: the toolkit's step
    int settleMs = 300;
    // Away from its top the page shows a plain shade of its own for every place it stops at: it moves,
    // but no two of its pictures line up.
    bool matchesNothingAway = false;
};

class ScrollPageWindow {
public:
    ScrollPageWindow(const QString& program, QRect geometry, int pageHeight, unsigned seed = 3);
    // The page's width is the window's; its other options are taken as they stand.
    ScrollPageWindow(const QString& program, QRect geometry, PageOptions page, PageScrolling scrolling);
    ~ScrollPageWindow();
    ScrollPageWindow(const ScrollPageWindow&) = delete;
    ScrollPageWindow& operator=(const ScrollPageWindow&) = delete;

    bool isShown() const { return process_.id() != 0; }
    // The client area on the screen (points equal pixels in the test server), once the window manager placed
    // it.
    ScreenRect clientArea() const;
    // The same for any top-level window: its own area on the screen, without the window manager's frame.
    static ScreenRect clientAreaOf(std::uint32_t window);
    // The scrolled content alone.
    const QImage& page() const { return page_; }
    // What a capture scrolled to the end of the page shows: the header once, then all of the content.
    const QImage& wholePage() const { return wholePage_; }

private:
    ChildWindowProcess process_;
    QImage page_;
    QImage wholePage_;
};

} // namespace kp::test
