// The stitching engine's hot paths: the correlator and one whole per-frame step of the session at screen
// sizes, the mean step of a whole long capture, the streaming PNG writer against libpng's own writer on the
// same rows, a tall stitched page written streamed and as one image, and the peak resident size of a whole
// capture at three page heights (each measured in a fresh child process).
#include "../BenchMain.h"
#include "KPImaging/CodecBackends.h"
#include "KPStitch/GrayFrame.h"
#include "KPStitch/RowDescriptors.h"
#include "KPStitch/ScrollCorrelator.h"
#include "KPStitch/StitchSession.h"
#include "KPStitch/StreamingPNGEncoder.h"

#include <QDir>
#include <QImage>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace kp;
using Clock = std::chrono::steady_clock;

std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// One row of an endless page, computed from its index alone, so that a page of any height costs no memory:
// lines of glyphs on flat paper, with a coloured picture band every few lines.
void pageRow(std::int64_t y, int width, std::uint8_t* out) {
    const auto line = static_cast<std::uint32_t>(y / 20);
    const int within = static_cast<int>(y % 20);
    const bool picture = line % 9 == 4;
    for (int x = 0; x < width; ++x) {
        std::uint8_t r, g, b;
        if (picture) {
            r = static_cast<std::uint8_t>(x / 4 + y);
            g = static_cast<std::uint8_t>(y * 3 + line);
            b = static_cast<std::uint8_t>((x ^ static_cast<int>(y)) + 40);
        } else {
            const bool glyphRow = within >= 4 && within < 14 && (x % 8) < 6 &&
                                  (mix(line, static_cast<std::uint32_t>(x / 8)) % 5) != 0; // word gaps
            const bool ink = glyphRow && mix(line * 31u + within, static_cast<std::uint32_t>(x)) % 3 == 0;
            r = g = b = ink ? 25 : 250; // flat paper, as on a real page
        }
        // BGRA, the X server's pixel order, as captures arrive.
        out[4 * x] = b;
        out[4 * x + 1] = g;
        out[4 * x + 2] = r;
        out[4 * x + 3] = 255;
    }
}

// Rows blankFrom … blankTo − 1 of the page are flat paper.
QImage frameAt(std::int64_t scroll, int width, int height, std::int64_t blankFrom = 0,
               std::int64_t blankTo = 0) {
    QImage frame(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        if (scroll + y >= blankFrom && scroll + y < blankTo)
            std::memset(frame.scanLine(y), 250, static_cast<std::size_t>(width) * 4);
        else
            pageRow(scroll + y, width, frame.scanLine(y));
    }
    return frame;
}

constexpr int step = 400; // rows scrolled per frame

void BM_Correlator(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const RowDescriptors previous(*GrayFrame::from(frameAt(0, width, height)));
    const RowDescriptors next(*GrayFrame::from(frameAt(step, width, height)));
    CorrelationOptions options;
    options.minimumOffset = 4;
    options.maximumOffset = height;
    for (auto _ : state) {
        auto alignment = ScrollCorrelator::align(previous, next, options);
        benchmark::DoNotOptimize(alignment);
        if (!alignment || alignment->offset != step) state.SkipWithError("wrong offset");
    }
}
BENCHMARK(BM_Correlator)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// One whole per-frame step of a settled session: gray frame, descriptors, correlation, stationary test,
// pixel verification and the paste into the mapped scratch file. The third argument picks the frames'
// pixel order: 0 for the BGRA words of a raw X image, 1 for the RGBA images the capture service delivers.
void BM_SessionStep(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool rgba = state.range(2) != 0;
    state.SetLabel(rgba ? "RGBA frames" : "BGRA frames");
    constexpr int frameCount = 10;
    std::vector<QImage> frames;
    for (int i = 0; i < frameCount; ++i) {
        QImage frame = frameAt(std::int64_t(i) * step, width, height);
        frames.push_back(rgba ? frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied) : frame);
    }
    std::unique_ptr<StitchSession> session;
    int next = frameCount;
    for (auto _ : state) {
        if (next == frameCount) {
            state.PauseTiming();
            session.reset();
            session = std::move(*StitchSession::create(frames[0], PixelScale::x1));
            session->add(frames[1]);
            session->add(frames[2]); // places the first three frames
            next = 3;
            state.ResumeTiming();
        }
        const auto outcome = session->add(frames[next++]);
        if (!std::holds_alternative<StitchFrame::Appended>(outcome))
            state.SkipWithError("frame not appended");
    }
}
BENCHMARK(BM_SessionStep)
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond);

// Frames of a whole automatic capture, a page of 20,000 rows scrolled `step` rows at a time into one session,
// as in a real long capture: the scratch file grows into page cache the process has not used before. The
// reported time is the mean per frame of the session's step; the frames come straight from one rendered
// page, as a capture hands over a fresh image each time.
void BM_LongCaptureStep(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::chrono::milliseconds pause(state.range(2));
    constexpr std::int64_t pageRows = 20000;
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(pageRows) * rowBytes);
    for (std::int64_t y = 0; y < pageRows; ++y) {
        std::uint8_t* row = page.data() + static_cast<std::size_t>(y) * rowBytes;
        pageRow(y, width, row);
        for (int x = 0; x < width; ++x) // RGBA, as the capture service delivers frames
            std::swap(row[4 * x], row[4 * x + 2]);
    }
    const auto frameAtRow = [&](std::int64_t scroll) {
        return QImage(page.data() + static_cast<std::size_t>(scroll) * rowBytes, width, height,
                      static_cast<qsizetype>(rowBytes), QImage::Format_RGBA8888_Premultiplied);
    };
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto session = std::move(*StitchSession::create(frameAtRow(0), PixelScale::x1));
        Clock::duration spent{};
        std::int64_t timed = 0;
        for (std::int64_t scroll = 0; scroll + height < pageRows;) {
            scroll = std::min<std::int64_t>(scroll + step, pageRows - height);
            const QImage frame = frameAtRow(scroll);
            const auto start = Clock::now();
            const auto outcome = session->add(frame);
            spent += Clock::now() - start;
            ++timed;
            if (std::holds_alternative<StitchFrame::Unreliable>(outcome))
                state.SkipWithError("frame rejected");
            std::this_thread::sleep_for(pause);
        }
        if (session->finish().rows != pageRows) state.SkipWithError("wrong page height");
        state.SetIterationTime(std::chrono::duration<double>(spent).count() / static_cast<double>(timed));
        frames = timed;
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LongCaptureStep)
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 100})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The step the session cannot guess: the page moved 27 rows where 400 were expected (the end of a page)
// and the rows the correlator compares are blank, so every offset is searched.
void BM_SessionShortStep(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::int64_t blankFrom = 2 * step, blankTo = 2 * step + height / 2;
    auto at = [&](std::int64_t scroll) { return frameAt(scroll, width, height, blankFrom, blankTo); };
    const QImage frames[] = {at(0), at(step), at(2 * step), at(2 * step + 27)};
    StitchConfiguration configuration;
    configuration.expectedStep = step;
    std::unique_ptr<StitchSession> session;
    for (auto _ : state) {
        state.PauseTiming();
        session.reset();
        session = std::move(*StitchSession::create(frames[0], PixelScale::x1, configuration));
        session->add(frames[1]);
        session->add(frames[2]);
        state.ResumeTiming();
        const auto outcome = session->add(frames[3]);
        const auto* appended = std::get_if<StitchFrame::Appended>(&outcome);
        if (!appended || appended->offset != 27) {
            state.SkipWithError("short step not found");
            break;
        }
    }
}
BENCHMARK(BM_SessionShortStep)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

constexpr int pngWidth = 1920, pngHeight = 4000;

const std::vector<std::uint8_t>& pngRows() {
    // Straight RGBA for both writers.
    static const std::vector<std::uint8_t> rows = [] {
        std::vector<std::uint8_t> pixels(std::size_t(pngWidth) * pngHeight * 4);
        for (int y = 0; y < pngHeight; ++y) {
            std::uint8_t* row = pixels.data() + std::size_t(y) * pngWidth * 4;
            pageRow(y, pngWidth, row);
            for (int x = 0; x < pngWidth; ++x)
                std::swap(row[4 * x], row[4 * x + 2]);
        }
        return pixels;
    }();
    return rows;
}

std::filesystem::path scratchFile(const char* name) {
    return std::filesystem::path(QDir::tempPath().toStdString()) /
           fmt::format("kestrapix-bench-{}-{}", getpid(), name);
}

void BM_StreamingPNGWriter(benchmark::State& state) {
    const auto& rows = pngRows();
    const auto path = scratchFile("stream.png");
    for (auto _ : state) {
        auto written = StreamingPNGEncoder::encode(
            pngWidth, pngHeight, path,
            [&](std::int64_t y, PNGRowSink& sink) -> std::expected<void, std::string> {
                sink(std::span(rows).subspan(std::size_t(y) * pngWidth * 4, std::size_t(pngWidth) * 4));
                return {};
            });
        if (!written) state.SkipWithError(written.error().message().c_str());
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.SetBytesProcessed(state.iterations() * std::int64_t(rows.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_StreamingPNGWriter)->Unit(benchmark::kMillisecond);

void BM_LibpngWriter(benchmark::State& state) {
    const auto& rows = pngRows();
    const auto path = scratchFile("libpng.png");
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            break;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, pngWidth, pngHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < pngHeight; ++y)
            png_write_row(png, rows.data() + std::size_t(y) * pngWidth * 4);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.SetBytesProcessed(state.iterations() * std::int64_t(rows.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_LibpngWriter)->Unit(benchmark::kMillisecond);

// A stitched page of 20,000 rows at 3840 wide written as PNG: streamed from the scratch canvas as a long
// capture writes it, and the same rows as one image through the screenshot encoder. Both report the time per
// row ("us_per_row"), which should be about the same.
constexpr int tallWidth = 3840, tallRows = 20000;

const std::vector<std::uint8_t>& tallPage() {
    static const std::vector<std::uint8_t> page = [] {
        const auto rowBytes = std::size_t(tallWidth) * 4;
        std::vector<std::uint8_t> pixels(rowBytes * tallRows);
        for (int y = 0; y < tallRows; ++y) {
            std::uint8_t* row = pixels.data() + std::size_t(y) * rowBytes;
            pageRow(y, tallWidth, row);
            for (int x = 0; x < tallWidth; ++x) // RGBA, as the canvas stores it
                std::swap(row[4 * x], row[4 * x + 2]);
        }
        return pixels;
    }();
    return page;
}

QImage tallImage() {
    const auto& page = tallPage();
    return QImage(page.data(), tallWidth, tallRows, tallWidth * 4, QImage::Format_RGBA8888_Premultiplied);
}

void BM_TallPagePNGStreamed(benchmark::State& state) {
    auto canvas = std::move(*StitchCanvas::create(tallWidth, tallRows, 64 << 20));
    const auto& page = tallPage();
    constexpr int band = 2000;
    for (int y = 0; y < tallRows; y += band) {
        const auto view = PixelView::make(page.data() + std::size_t(y) * tallWidth * 4, tallWidth, band,
                                          tallWidth * 4, PixelLayout::rgba);
        if (!view || canvas->paste(*view, y, StickyBands::none) != StitchCanvas::PasteResult::pasted) {
            state.SkipWithError("paste failed");
            return;
        }
    }
    const auto path = scratchFile("tall.png");
    for (auto _ : state) {
        if (auto written = canvas->writePNG(path); !written)
            state.SkipWithError(written.error().message().c_str());
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["us_per_row"] =
        benchmark::Counter(double(tallRows) * 1e-6 * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::remove(path);
}
BENCHMARK(BM_TallPagePNGStreamed)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TallPagePNGShotEncoder(benchmark::State& state) {
    const QImage page = tallImage();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto encoded = codec::encodePng(page, 1.0);
        if (!encoded) state.SkipWithError("encoding failed");
        bytes = encoded ? static_cast<std::size_t>(encoded->size()) : 0;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["us_per_row"] =
        benchmark::Counter(double(tallRows) * 1e-6 * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TallPagePNGShotEncoder)->Iterations(1)->Unit(benchmark::kSecond);

// A whole capture of a page `rows` tall in 1920 × 1080 frames, stitched and written as PNG; prints the
// process's peak resident size.
int measurePeak(std::int64_t rows) {
    constexpr int width = 1920, height = 1080;
    auto session = StitchSession::create(frameAt(0, width, height), PixelScale::x1);
    if (!session) return 1;
    // Steps of `step` rows, the last one shorter so that the page ends exactly at `rows`.
    for (std::int64_t scroll = 0; scroll + height < rows;) {
        scroll = std::min(scroll + step, rows - height);
        const auto outcome = (*session)->add(frameAt(scroll, width, height));
        if (std::holds_alternative<StitchFrame::Unreliable>(outcome)) return 2;
    }
    const StitchResult result = (*session)->finish();
    const auto path = scratchFile("peak.png");
    const bool written = bool((*session)->writePNG(path));
    std::filesystem::remove(path);
    if (!written) return 3;
    // VmHWM, not ru_maxrss: the latter carries the parent's peak across exec.
    long peakKiB = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld", &peakKiB) == 1) break;
        std::fclose(status);
    }
    std::printf("%lld %ld\n", static_cast<long long>(result.rows), peakKiB);
    return 0;
}

// Above about 8,700 rows of 1920 the mapping window (64 MiB) is full, and the peak stays where it is: the
// third height shows that it does not grow with the page.
void reportPeaks() {
    for (std::int64_t rows : {2000, 20000, 60000}) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        const std::string argument = fmt::format("--kp-peak-rows={}", rows);
        char program[] = "/proc/self/exe";
        char* argv[] = {program, const_cast<char*>(argument.c_str()), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        std::string output;
        char buffer[256];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, std::size_t(n));
        close(pipeEnds[0]);
        int status = 0;
        if (spawned == 0) waitpid(child, &status, 0);
        long long stitched = 0;
        long peak = 0;
        if (spawned != 0 || std::sscanf(output.c_str(), "%lld %ld", &stitched, &peak) != 2) {
            std::printf("peak resident size for %lld rows: measurement failed (status %d)\n",
                        static_cast<long long>(rows), status);
            continue;
        }
        std::printf(
            "peak resident size, 1920-wide capture of %lld rows (stitched and written as PNG): %.1f MiB\n",
            stitched, static_cast<double>(peak) / 1024.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--kp-peak-rows=", 15) == 0) return measurePeak(std::atoll(argv[i] + 15));
    }
    const int status = kp::bench::runBenchmarks(argc, argv);
    if (status == 0) reportPeaks();
    return status;
}
