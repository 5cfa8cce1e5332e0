// Full-display capture through the capture service against the bare MIT-SHM GetImage of the same area,
// which is the floor any capture on X11 pays. Run through run-capture-bench, which starts an X server with
// a 3840x2160 and a 1920x1080 monitor.
#include "../BenchMain.h"
#include "BareShmRead.h"

#include "KPX11/DesktopBridge.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11ScreenReader.h"
#include "KPX11/X11Session.h"

#include <QGuiApplication>
#include <QScreen>

#include <benchmark/benchmark.h>

namespace {

// Times three ways to read one whole monitor, picked by its native width: a bare shared-memory
// read, the screen reader and the full capture service. Each benchmark finds its monitor and
// creates its reader before the loop, so that setup is not timed, and skips with an error when no
// monitor has the width. The first two find their area through Qt's screens, the service benchmark
// through the display ids of the desktop layout.
QRect monitorOfWidth(int width) {
    for (auto* screen : QGuiApplication::screens()) {
        // Only the size is scaled: 1920x1080 at a ratio of 2 becomes 3840x2160, while the top left
        // stays as Qt reports it.
        const QRect native(screen->geometry().topLeft(),
                           screen->geometry().size() * screen->devicePixelRatio());
        if (native.width() == width) return native;
    }
    return {};
}

void bareShmGetImage(benchmark::State& state) {
    const QRect area = monitorOfWidth(static_cast<int>(state.range(0)));
    if (area.isEmpty()) return state.SkipWithError("no monitor of that width");
    kp::bench::BareShmRead bare(*kp::X11Session::fromApplication(),
                                static_cast<std::size_t>(area.width()) * area.height());
    if (!bare.isAttached()) return state.SkipWithError("MIT-SHM attach failed");
    for (auto _ : state) {
        if (!bare.read(area)) return state.SkipWithError("the read failed");
        benchmark::ClobberMemory();
    }
}

void readerCapture(benchmark::State& state) {
    const QRect area = monitorOfWidth(static_cast<int>(state.range(0)));
    if (area.isEmpty()) return state.SkipWithError("no monitor of that width");
    kp::X11ScreenReader reader(*kp::X11Session::fromApplication());
    for (auto _ : state) {
        auto image = reader.read(area);
        benchmark::DoNotOptimize(image);
    }
}

// The whole service: shareable displays, topology, sizing, the read and the image value.
void serviceFullDisplay(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    std::optional<std::uint32_t> id;
    const auto layout = kp::DesktopBridge::currentLayout();
    // With two displays of the same width the last one wins here, while monitorOfWidth returns the
    // first.
    for (const auto& [displayID, rect] : layout.nativeGeometries) {
        if (rect.width() == width) id = displayID;
    }
    if (!id) return state.SkipWithError("no monitor of that width");
    kp::X11CaptureService service;
    for (auto _ : state) {
        // Waits for the capture task to finish, so one iteration spans the whole request.
        auto result = kp::waitFor(
            service.capture(kp::CaptureRequest{kp::FullscreenCapture{id}, kp::CursorPolicy::exclude}));
        if (!result) return state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(result);
    }
}

// Real time is reported because the X server, another process, does part of the work, and this
// process's CPU time would miss it. The arguments are monitor widths in native pixels.
BENCHMARK(bareShmGetImage)
    ->Arg(1920)
    ->Arg(3840)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.5);
BENCHMARK(readerCapture)
    ->Arg(1920)
    ->Arg(3840)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.5);
BENCHMARK(serviceFullDisplay)
    ->Arg(1920)
    ->Arg(3840)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.5);

} // namespace

int main(int argc, char** argv) {
    return kp::bench::main<QGuiApplication>(argc, argv, kp::bench::Platform::display);
}
