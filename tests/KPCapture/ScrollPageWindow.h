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

// Runs a nested event loop until a task that really suspends has finished. The closure of the waiting
// coroutine is a named object so that it outlives every resumption.
template <class T>
T runToEnd(Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto body = [&]() -> Task<void> {
        result.emplace(co_await task);
        loop.quit();
    };
    auto waiter = body();
    if (!result) loop.exec();
    return std::move(*result);
}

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
