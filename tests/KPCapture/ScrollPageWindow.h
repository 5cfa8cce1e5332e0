#pragma once
// The scroll page window of another process, started for one test or benchmark run.

#include "../KPStitch/SyntheticPage.h"
#include "ChildWindow.h"

#include "KPGeometry/ScreenRect.h"

#include <QImage>
#include <QRect>

#include <cstdint>

namespace kp::test {

class ScrollPageWindow {
public:
    ScrollPageWindow(const QString& program, QRect geometry, int pageHeight, unsigned seed = 3);
    ~ScrollPageWindow();
    ScrollPageWindow(const ScrollPageWindow&) = delete;
    ScrollPageWindow& operator=(const ScrollPageWindow&) = delete;

    bool isShown() const { return process_.id() != 0; }
    // The client area on the screen (points equal pixels in the test server), once the window manager placed
    // it.
    ScreenRect clientArea() const;
    const QImage& page() const { return page_; }

private:
    ChildWindowProcess process_;
    QImage page_;
};

} // namespace kp::test
