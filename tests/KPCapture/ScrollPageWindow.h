#pragma once
// The scroll page window of another process, started for one test or benchmark run.

#include "../KPStitch/SyntheticPage.h"

#include "KPGeometry/ScreenRect.h"
#include "KPPlatform/Task.h"

#include <QEventLoop>
#include <optional>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>

#include <cstdint>

namespace kp::testing {

class ScrollPageWindow {
public:
    ScrollPageWindow(const QString& program, QRect geometry, int pageHeight, unsigned seed = 3);
    ~ScrollPageWindow();
    ScrollPageWindow(const ScrollPageWindow&) = delete;
    ScrollPageWindow& operator=(const ScrollPageWindow&) = delete;

    bool isShown() const { return id_ != 0; }
    // The client area on the screen (points equal pixels in the test server), once the window manager placed it.
    ScreenRect clientArea() const;
    const QImage& page() const { return page_; }

private:
    QProcess process_;
    std::uint32_t id_ = 0;
    QImage page_;
};

} // namespace kp::testing
