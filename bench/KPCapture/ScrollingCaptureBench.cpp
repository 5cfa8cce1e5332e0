// One automatic scrolling capture of a 20,000-row page shown by another process, in an area of
// WIDTHxHEIGHT (800x900 unless given), on an X server large enough for it (a build with the tests, which
// provide the page window):
//   scripts/xharness $PWD/build/bench2/bench/KPCapture/ScrollingCaptureBench [WIDTHxHEIGHT]
//   bench/KPCapture/run-scrolling-bench build/bench2    (800x900 and 3840x2160 on a 4K screen)
// Prints frames, wall time, peak memory, and where the time went: the settle pauses (waiting), the X
// server's reads (capturing) and the rest (our processing: gray frames, alignment, pasting), each also
// per frame.
#include "../../tests/KPCapture/ScrollPageWindow.h"

#include "KPCapture/ScrollingCaptureController.h"
#include "KPCapture/X11CaptureService.h"

#include <QApplication>
#include <QDir>

#include <fmt/format.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

using namespace kp;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

class TimedCaptureService final : public CaptureService {
public:
    Task<CaptureOutcome> capture(CaptureRequest request) override {
        const auto start = Clock::now();
        auto capturing = inner_.capture(request);
        auto outcome = co_await capturing;
        spent += Clock::now() - start;
        ++captures;
        co_return outcome;
    }
    Clock::duration spent{};
    int captures = 0;

private:
    X11CaptureService inner_;
};

class TimedClock final : public ScrollingCaptureClock {
public:
    TimePoint now() override { return Clock::now(); }
    Task<bool> sleepUntil(TimePoint deadline, CancellationToken token) override {
        const auto start = Clock::now();
        auto sleeping = kp::sleepUntil(deadline, token);
        const bool slept = co_await sleeping;
        spent += Clock::now() - start;
        co_return slept;
    }
    Clock::duration spent{};
};

// User and system time of the whole process, its threads included.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    constexpr int pageRows = 20000;
    int width = 800, height = 900;
    if (argc > 1 && (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)) {
        fmt::print(stderr, "usage: {} [WIDTHxHEIGHT]\n", argv[0]);
        return 1;
    }
    // Clear of the screen's edge by the window manager's frame.
    const QRect geometry(width > 1000 ? 0 : 200, width > 1000 ? 0 : 100, width, height);
    test::ScrollPageWindow window(QStringLiteral(KP_SCROLL_PAGE_WINDOW), geometry, pageRows);
    if (!window.isShown()) {
        fmt::print(stderr, "the page window did not start\n");
        return 1;
    }
    const ScreenRect area = window.clientArea();
    TimedCaptureService service;
    TimedClock clock;
    X11ScrollDriver driver;
    X11WindowLocator locator;
    ScrollingCaptureController controller(service, driver, locator, clock);
    ScrollingCaptureController::Options options;
    options.maximumFrames = 200;

    const long memoryBefore = peakKilobytes();
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    auto result = kp::waitFor(controller.capture(area, options));
    const auto wall = Clock::now() - start;
    const double cpu = cpuSeconds() - cpuBefore;
    if (!result) {
        fmt::print(stderr, "capture failed: {}\n", result.error().message().toStdString());
        return 1;
    }
    const auto pngStart = Clock::now();
    const QString png = QDir::temp().filePath(QStringLiteral("kestrapix-scrolling-bench.png"));
    const bool written = controller.writePNG(png.toStdString()).has_value();
    const auto pngTime = Clock::now() - pngStart;
    QFile::remove(png);

    const auto processing = wall - clock.spent - service.spent;
    fmt::print("page {}x{} rows in a {}x{} area\n", window.page().width(), pageRows, area.size.width.value,
               area.size.height.value);
    fmt::print("frames {}  rows {}  captures {}  one click {:.1f}pt\n", result->frameCount, result->rows,
               service.captures, controller.pointsPerClick());
    fmt::print("wall {:.2f} s = waiting {:.2f} s + capturing {:.2f} s + processing {:.2f} s\n", seconds(wall),
               seconds(clock.spent), seconds(service.spent), seconds(processing));
    const auto perFrame = [&](Clock::duration d) {
        return 1000 * seconds(d) / static_cast<double>(result->frameCount);
    };
    fmt::print("per frame {:.1f} ms = waiting {:.1f} ms + capturing {:.1f} ms + processing {:.1f} ms\n",
               perFrame(wall), perFrame(clock.spent), perFrame(service.spent), perFrame(processing));
    // Processing is wall time: it includes waiting for the X server and the page's window to repaint. The
    // CPU time says how much of it the process itself spent (reading the captures included).
    fmt::print("capture per read {:.1f} ms, CPU time of the process per frame {:.1f} ms\n",
               1000 * seconds(service.spent) / service.captures,
               1000 * cpu / static_cast<double>(result->frameCount));
    fmt::print("PNG of the result {} in {:.2f} s\n", written ? "written" : "NOT written", seconds(pngTime));
    fmt::print("peak memory {} MiB (before the run {} MiB)\n", peakKilobytes() / 1024, memoryBefore / 1024);
    return result->rows == pageRows ? 0 : 2;
}
