#pragma once

// The one main of the benchmark programs: Google Benchmark over the command line, and for those that draw,
// the Qt application they draw under.

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

namespace kp::bench {

// Runs the benchmarks the command line names; 1 for an argument nobody knows.
inline int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

enum class Platform {
    offscreen, // unless QT_QPA_PLATFORM names another: images and fonts need no display
    display,   // the display the environment names, for benchmarks that read the screen
};

// The benchmarks under an Application (QGuiApplication, or QApplication for widgets). `missing`, when
// given, says what the benchmarks need and the machine lacks, or nullptr when nothing is missing.
template <class Application>
int main(int argc, char** argv, Platform platform = Platform::offscreen,
         const std::function<const char*()>& missing = {}) {
    if (platform == Platform::offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);
    if (const char* reason = missing ? missing() : nullptr) {
        std::fprintf(stderr, "%s\n", reason);
        return 1;
    }
    return runBenchmarks(argc, argv);
}

} // namespace kp::bench
