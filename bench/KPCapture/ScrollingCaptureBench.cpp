// One automatic scrolling capture of a 20,000-row page shown by another process, in an area of
// WIDTHxHEIGHT (800x900 unless given), on an X server large enough for it (a build with the tests, which
// provide the page window):
//   scripts/xharness $PWD/build/bench2/bench/KPCapture/ScrollingCaptureBench [WIDTHxHEIGHT]
//   bench/KPCapture/run-scrolling-bench build/bench2    (800x900 and 3840x2160 on a 4K screen)
// Prints frames, wall time, peak memory, and where the time went: the settle pauses (waiting), the X
// server's reads (capturing) and the rest (our processing: gray frames, alignment, pasting), each also
// per frame, over the whole run and over the scroll steps alone (the probe that finds how the window
// scrolls left out). Beside them, a bare MIT-SHM read of the same area, the floor of every read, straight
// after another and after a settle pause, and the capture service's own read of the area both ways.
// With --paired after the size, every read of the capture also has a bare read of the area beside it, in
// the same moment of the run, which of the two goes first taking turns; their times are printed side by
// side, also for the first read after each scroll apart from the others (the bare reads are left out of
// the other figures).
#include "../../tests/KPCapture/ScrollPageWindow.h"
#include "BareShmRead.h"

#include "KPCapture/ScrollingCaptureController.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11ScrollDriver.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11WindowLocator.h"

#include <QApplication>
#include <QDir>

#include <xcb/shm.h>

#include <fmt/format.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

using namespace kp;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

class TimedCaptureService final : public CaptureService {
public:
    Task<CaptureOutcome> capture(CaptureRequest request) override {
        // Before the read on odd reads, after it on even ones: neither kind always follows the pause.
        const bool bareFirst = captures % 2 == 1;
        if (bare_ && bareFirst) readBare();
        const auto start = Clock::now();
        auto capturing = inner_.capture(request);
        auto outcome = co_await capturing;
        const auto took = Clock::now() - start;
        spent += took;
        times.push_back(took);
        ++captures;
        if (bare_ && !bareFirst) readBare();
        co_return outcome;
    }
    // From now on, a bare read of `area` beside every read.
    void pairWith(bench::BareShmRead& bare, const QRect& area) {
        bare_ = &bare;
        bareArea_ = area;
    }
    Clock::duration spent{};
    int captures = 0;
    std::vector<Clock::duration> times; // of every read, in order
    Clock::duration bareSpent{};
    std::vector<Clock::duration> bareTimes; // of the bare read beside each read, when paired

private:
    void readBare() {
        const auto start = Clock::now();
        bare_->read(bareArea_);
        const auto took = Clock::now() - start;
        bareSpent += took;
        bareTimes.push_back(took);
    }

    X11CaptureService inner_;
    bench::BareShmRead* bare_ = nullptr;
    QRect bareArea_;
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

// The median of `count` bare reads of `area`, in milliseconds, each after `pause`; none when MIT-SHM is not
// there. A read that follows a pause costs more than one straight after another (the caches and the
// processor have cooled down), and the capture's reads each follow a settle pause.
std::optional<double> bareReadMilliseconds(const QRect& area, int count, std::chrono::milliseconds pause) {
    auto session = X11Session::fromApplication();
    if (!session || !session->hasExtension(&xcb_shm_id)) return std::nullopt;
    bench::BareShmRead bare(*session, static_cast<std::size_t>(area.width()) * area.height());
    if (!bare.isAttached() || !bare.read(area)) return std::nullopt; // the first read warms up
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(pause);
        const auto start = Clock::now();
        if (!bare.read(area)) return std::nullopt;
        times.push_back(1000 * seconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median of `times` in milliseconds; 0 for none.
double medianMilliseconds(std::vector<Clock::duration> times) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return 1000 * seconds(times[times.size() / 2]);
}

// The mean of `times` in milliseconds; 0 for none.
double meanMilliseconds(const std::vector<Clock::duration>& times) {
    if (times.empty()) return 0.0;
    Clock::duration sum{};
    for (const auto& t : times)
        sum += t;
    return 1000 * seconds(sum) / static_cast<double>(times.size());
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
    const bool paired = argc > 2 && std::string_view(argv[2]) == "--paired";
    if ((argc > 1 && (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)) ||
        (argc > 2 && !paired) || argc > 3) {
        fmt::print(stderr, "usage: {} [WIDTHxHEIGHT [--paired]]\n", argv[0]);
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

    const QRect native(static_cast<int>(area.origin.x.value), static_cast<int>(area.origin.y.value),
                       static_cast<int>(area.size.width.value), static_cast<int>(area.size.height.value));
    const std::chrono::milliseconds noPause{0};
    const auto settlePause = std::chrono::duration_cast<std::chrono::milliseconds>(options.settleInterval);
    const auto bareRead = bareReadMilliseconds(native, 20, noPause);
    const auto bareReadAfterPause = bareReadMilliseconds(native, 20, settlePause);
    // The capture's own reads, gray rows included and the pixels left in the server's order, through the
    // same service before the capture starts.
    const auto serviceReadMilliseconds = [&](std::chrono::milliseconds pause) {
        X11CaptureService idle;
        CaptureGrayRows gray;
        gray.serverOrder = true;
        std::vector<Clock::duration> times;
        for (int i = 0; i <= 20; ++i) {
            std::this_thread::sleep_for(pause);
            CaptureRequest request{AreaCapture{area}, CursorPolicy::exclude};
            request.grayRows = &gray;
            const auto start = Clock::now();
            auto shot = kp::waitFor(idle.capture(std::move(request)));
            if (i > 0) times.push_back(Clock::now() - start); // the first fills a fresh segment
        }
        return medianMilliseconds(times);
    };
    const double serviceRead = serviceReadMilliseconds(noPause);
    const double serviceReadAfterPause = serviceReadMilliseconds(settlePause);

    std::optional<bench::BareShmRead> pairedBare;
    if (paired) {
        auto session = X11Session::fromApplication();
        if (!session || !session->hasExtension(&xcb_shm_id)) {
            fmt::print(stderr, "--paired needs MIT-SHM\n");
            return 1;
        }
        pairedBare.emplace(*session, static_cast<std::size_t>(native.width()) * native.height());
        if (!pairedBare->isAttached() || !pairedBare->read(native)) {
            fmt::print(stderr, "the bare read failed\n");
            return 1;
        }
        service.pairWith(*pairedBare, native);
    }

    // The totals when the first and the latest frame after the probe were stitched: the steps between
    // them are whole scroll, settle and stitch steps.
    struct Totals {
        Clock::time_point at;
        Clock::duration waiting{}, capturing{};
        int captures = 0;
        Clock::duration bare{}; // beside the reads, when paired
    };
    std::optional<Totals> firstStep, lastStep;
    int steps = -1;
    std::vector<int> stepStarts; // the read after each progress report: the first after a scroll
    const auto onProgress = [&](ScrollingCaptureController::Progress) {
        lastStep = Totals{Clock::now(), clock.spent, service.spent, service.captures, service.bareSpent};
        if (!firstStep) firstStep = lastStep;
        stepStarts.push_back(service.captures);
        ++steps;
    };

    // What the probe found and why a run ended early, on standard error.
    controller.setTrace([](const std::string& line) { fmt::print(stderr, "trace: {}\n", line); });
    const long memoryBefore = peakKilobytes();
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    auto result = kp::waitFor(controller.capture(area, options, onProgress));
    const auto wall = Clock::now() - start;
    const double cpu = cpuSeconds() - cpuBefore;
    if (!result) {
        fmt::print(stderr, "capture failed: {}\n", result.error().message().toStdString());
        return 1;
    }
    for (const std::string& warning : result->warnings)
        fmt::print("warning: {}\n", warning);
    const auto pngStart = Clock::now();
    const QString png = QDir::temp().filePath(QStringLiteral("kestrapix-scrolling-bench.png"));
    const bool written = controller.writePNG(png.toStdString()).has_value();
    const auto pngTime = Clock::now() - pngStart;
    QFile::remove(png);

    const auto processing = wall - clock.spent - service.spent - service.bareSpent;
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
    if (steps > 0) {
        const auto ms = [&](Clock::duration d) { return 1000 * seconds(d) / steps; };
        const auto wallSteps = lastStep->at - firstStep->at;
        const auto waitingSteps = lastStep->waiting - firstStep->waiting;
        const auto capturingSteps = lastStep->capturing - firstStep->capturing;
        const auto bareSteps = lastStep->bare - firstStep->bare;
        const int reads = lastStep->captures - firstStep->captures;
        fmt::print(
            "per step ({} steps) {:.1f} ms = waiting {:.1f} ms + capturing {:.1f} ms + processing {:.1f} "
            "ms; {:.1f} reads a step, {:.1f} ms each\n",
            steps, ms(wallSteps), ms(waitingSteps), ms(capturingSteps),
            ms(wallSteps - waitingSteps - capturingSteps - bareSteps), static_cast<double>(reads) / steps,
            reads > 0 ? 1000 * seconds(capturingSteps) / reads : 0.0);
        // The mean above against a median bare read of an idle server: the first read after a scroll also
        // waits for the page's repaint. The medians tell the two kinds apart.
        const auto firstAfterScroll = [&](std::ptrdiff_t i) {
            return std::find(stepStarts.begin(), stepStarts.end(), i) != stepStarts.end();
        };
        std::vector<Clock::duration> first, settled;
        for (int i = firstStep->captures; i < lastStep->captures; ++i) {
            (firstAfterScroll(i) ? first : settled).push_back(service.times[static_cast<std::size_t>(i)]);
        }
        std::vector<Clock::duration> all = first;
        all.insert(all.end(), settled.begin(), settled.end());
        fmt::print("reads in the steps: median {:.1f} ms; the first after each scroll {:.1f} ms, the others "
                   "{:.1f} ms (medians)\n",
                   medianMilliseconds(all), medianMilliseconds(first), medianMilliseconds(settled));
        if (paired && service.bareTimes.size() >= static_cast<std::size_t>(lastStep->captures)) {
            const auto from = static_cast<std::ptrdiff_t>(firstStep->captures);
            const auto to = static_cast<std::ptrdiff_t>(lastStep->captures);
            const std::vector<Clock::duration> reads(service.times.begin() + from,
                                                     service.times.begin() + to);
            const std::vector<Clock::duration> bares(service.bareTimes.begin() + from,
                                                     service.bareTimes.begin() + to);
            fmt::print("paired in the steps: read mean {:.1f} ms, median {:.1f} ms; bare MIT-SHM read beside "
                       "it mean {:.1f} ms, median {:.1f} ms ({} pairs)\n",
                       meanMilliseconds(reads), medianMilliseconds(reads), meanMilliseconds(bares),
                       medianMilliseconds(bares), reads.size());
            // Which went first: an odd read followed its bare read, an even one came straight after the
            // pause. And the first read after a scroll against the others: if its bare read costs more too,
            // what the first read waits for is the server's, not the read's.
            std::vector<Clock::duration> readFirst, readSecond, bareFirst, bareSecond;
            std::array<std::vector<Clock::duration>, 2> afterScroll, bareAfterScroll;
            for (std::ptrdiff_t i = from; i < to; ++i) {
                const auto read = service.times[static_cast<std::size_t>(i)];
                const auto bare = service.bareTimes[static_cast<std::size_t>(i)];
                const bool odd = i % 2 == 1;
                (odd ? readSecond : readFirst).push_back(read);
                (odd ? bareFirst : bareSecond).push_back(bare);
                const std::size_t kind = firstAfterScroll(i) ? 0 : 1;
                afterScroll[kind].push_back(read);
                bareAfterScroll[kind].push_back(bare);
            }
            fmt::print("paired, medians: read first {:.1f} ms, second {:.1f} ms; bare read first {:.1f} ms, "
                       "second {:.1f} ms\n",
                       medianMilliseconds(readFirst), medianMilliseconds(readSecond),
                       medianMilliseconds(bareFirst), medianMilliseconds(bareSecond));
            fmt::print("paired, medians: the first read after each scroll {:.1f} ms, the bare read beside it "
                       "{:.1f} ms; the others {:.1f} ms, beside them {:.1f} ms\n",
                       medianMilliseconds(afterScroll[0]), medianMilliseconds(bareAfterScroll[0]),
                       medianMilliseconds(afterScroll[1]), medianMilliseconds(bareAfterScroll[1]));
        }
    }
    if (bareRead && bareReadAfterPause)
        fmt::print("bare MIT-SHM read of the area {:.1f} ms, {:.1f} ms after a {} ms pause (medians of 20, "
                   "before the capture)\n",
                   *bareRead, *bareReadAfterPause, settlePause.count());
    fmt::print(
        "the capture's read of the area alone {:.1f} ms, {:.1f} ms after a {} ms pause (medians of 20, "
        "before the capture)\n",
        serviceRead, serviceReadAfterPause, settlePause.count());
    fmt::print("PNG of the result {} in {:.2f} s\n", written ? "written" : "NOT written", seconds(pngTime));
    fmt::print("peak memory {} MiB (before the run {} MiB)\n", peakKilobytes() / 1024, memoryBefore / 1024);
    return result->rows == pageRows ? 0 : 2;
}
