// Times a capture hot key to the window showing its capture, on a running kestrapix, and reads the growth of
// its memory for that capture. Run by bench/Kestrapix/run-hotkey-bench, which starts the X server, the
// window manager and the application.
//
//   HotKeyToEditor PID RUNS [editor|overlay] [bare]
//
// editor (the default): each run presses Ctrl+Shift+1 with xdotool and watches the X server: "mapped" is
// when the editor's window (its title starts with "Screenshot") is mapped, "shown" when its first frame is
// on the screen, seen as the canvas's dark surround at a point left of the fitted image (an unpainted
// window is not that gray). The run ends with the window manager's close.
// overlay: each run presses Ctrl+Shift+2, the area capture: "mapped" is when an unmanaged window is
// mapped, "shown" when a pixel of the screen away from the pointer first differs from what it was before
// the key (the dimmed frozen picture). The run ends with Escape, once that pixel is back.
// bare: the application is BareCaptureClient, the floor to compare with; the editor's first frame is then
// the window's pixel differing from the desktop's colour.
// The clock starts before xdotool is started, so the figures include its start-up. Memory is the
// process's resident size a second after the window showed, and its peak, each less the resident size
// just before the key; the peak is reset before the key through /proc/PID/clear_refs.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

enum class Mode { editor, overlay };

// A point of the screen that no overlay decoration covers: the pointer stays at (1900, 1000).
constexpr int16_t probeX = 200, probeY = 300;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The kB figure of one line of /proc/PID/status.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

void resetPeak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

bool runXdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string name = "xdotool";
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Display {
public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "HotKeyToEditor: no X server\n");
            std::exit(1);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = atom("WM_PROTOCOLS");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
        xcb_flush(connection_);
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    explicit Display(Mode mode, bool bare) : Display() {
        mode_ = mode;
        bare_ = bare;
    }

    // Handles what the server reported; the capture's window once it is mapped.
    std::optional<xcb_window_t> pollMapped() {
        std::optional<xcb_window_t> mapped;
        while (auto* raw = xcb_poll_for_event(connection_)) {
            auto event = reply(raw);
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                // Watch every new top-level window, so that its own map is reported (the window manager
                // maps it inside a frame of its own).
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(connection_, created->window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(connection_);
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
                if (mode_ == Mode::overlay ? map->override_redirect != 0
                                           : title(map->window).starts_with("Screenshot"))
                    mapped = map->window;
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event.get());
                if (destroyed->window == closing_) closing_ = XCB_NONE;
                break;
            }
            default:
                break;
            }
        }
        return mapped;
    }

    // The screen's pixel at the probe point, as 0xRRGGBB; none when it cannot be read.
    std::optional<uint32_t> probe() { return pixel(root_, probeX, probeY); }

    // Whether the window's first frame is on the screen. The editor: the pixel 6 points in from its left
    // edge, halfway down, is the canvas's dark gray (or, for the bare client, no longer the desktop's
    // colour). The overlay: the probe point changed.
    bool shows(xcb_window_t window, uint32_t desktop) {
        if (mode_ == Mode::overlay) {
            const auto now = probe();
            return now && *now != desktop;
        }
        auto geometry =
            reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        if (!geometry) return false;
        const auto p = pixel(window, 6, int16_t(geometry->height / 2));
        if (!p) return false;
        if (bare_) return *p != desktop;
        const int r = int(*p >> 16), g = int((*p >> 8) & 0xff), b = int(*p & 0xff);
        return r == g && g == b && r >= 26 && r <= 36;
    }

    void close(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = deleteWindow_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        closing_ = window;
    }
    [[nodiscard]] bool closed() const { return closing_ == XCB_NONE; }

private:
    std::optional<uint32_t> pixel(xcb_window_t window, int16_t x, int16_t y) {
        auto image = reply(xcb_get_image_reply(
            connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u),
            nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 3) return std::nullopt;
        const uint8_t* p = xcb_get_image_data(image.get());
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    xcb_atom_t atom(const char* name) {
        auto r = reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : XCB_NONE;
    }

    std::string title(xcb_window_t window) {
        auto r = reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
        if (!r) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                           std::size_t(xcb_get_property_value_length(r.get())));
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t protocols_ = XCB_NONE;
    xcb_atom_t deleteWindow_ = XCB_NONE;
    xcb_window_t closing_ = XCB_NONE;
    Mode mode_ = Mode::editor;
    bool bare_ = false;
};

struct Run {
    double mapped = 0;
    double shown = 0;
    long rssGrowthKiB = 0;
    long peakGrowthKiB = 0;
    uint32_t desktop = 0;
};

// One press of the hot key, until its window shows or the time is up.
std::optional<Run> pressAndWatch(Display& display, Mode mode, pid_t pid, double timeoutMs,
                                 xcb_window_t& shown) {
    Run run;
    display.pollMapped();
    const std::optional<uint32_t> desktop = display.probe();
    if (!desktop) return std::nullopt;
    resetPeak(pid);
    const long before = statusKiB(pid, "VmRSS");
    const Clock::time_point start = Clock::now();
    if (!runXdotool({"key", mode == Mode::overlay ? "ctrl+shift+2" : "ctrl+shift+1"})) return std::nullopt;
    std::optional<xcb_window_t> window;
    while (!window && millisecondsSince(start) < timeoutMs) {
        window = display.pollMapped();
        if (!window) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!window) return std::nullopt;
    run.mapped = millisecondsSince(start);
    while (!display.shows(*window, *desktop)) {
        if (millisecondsSince(start) > timeoutMs) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.shown = millisecondsSince(start);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.rssGrowthKiB = statusKiB(pid, "VmRSS") - before;
    run.peakGrowthKiB = statusKiB(pid, "VmHWM") - before;
    shown = *window;
    run.desktop = *desktop;
    return run;
}

void closeShown(Display& display, Mode mode, const Run& run, xcb_window_t window) {
    const Clock::time_point start = Clock::now();
    if (mode == Mode::overlay) {
        runXdotool({"key", "Escape"});
        while (display.probe() != run.desktop && millisecondsSince(start) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        display.pollMapped();
    } else {
        display.close(window);
        while (!display.closed() && millisecondsSince(start) < 5000) {
            display.pollMapped();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: HotKeyToEditor PID RUNS [editor|overlay] [bare]\n");
        return 2;
    }
    const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
    const int runs = std::max(1, std::atoi(argv[2]));
    const Mode mode = argc > 3 && std::strcmp(argv[3], "overlay") == 0 ? Mode::overlay : Mode::editor;
    const bool bare = argc > 4 && std::strcmp(argv[4], "bare") == 0;
    Display display(mode, bare);

    // The key does nothing until the application has grabbed it: press until a first window opens, and
    // leave that run out, as it also pays for first-use loading.
    xcb_window_t window = XCB_NONE;
    std::optional<Run> warm;
    for (int attempt = 0; attempt < 30 && !warm; ++attempt)
        warm = pressAndWatch(display, mode, pid, 1000, window);
    if (!warm) {
        std::fprintf(stderr, "HotKeyToEditor: no window appeared\n");
        return 1;
    }
    std::printf("warm-up: shown after %.1f ms\n", warm->shown);
    closeShown(display, mode, *warm, window);

    const long rasterKiB = 3840L * 2160 * 4 / 1024;
    std::vector<double> mapped, shown, growth, peak;
    std::printf("%4s %10s %10s %14s %14s\n", "run", "mapped ms", "shown ms", "RSS growth MiB",
                "peak growth MiB");
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = pressAndWatch(display, mode, pid, 10000, window);
        if (!run) {
            std::fprintf(stderr, "HotKeyToEditor: run %d: no window\n", i + 1);
            return 1;
        }
        std::printf("%4d %10.1f %10.1f %14.1f %14.1f\n", i + 1, run->mapped, run->shown,
                    run->rssGrowthKiB / 1024.0, run->peakGrowthKiB / 1024.0);
        mapped.push_back(run->mapped);
        shown.push_back(run->shown);
        growth.push_back(double(run->rssGrowthKiB));
        peak.push_back(double(run->peakGrowthKiB));
        closeShown(display, mode, *run, window);
    }
    std::printf("median: mapped %.1f ms, shown %.1f ms; RSS growth %.1f MiB (%.2f rasters), peak growth %.1f "
                "MiB (%.2f rasters); one 3840 x 2160 raster is %.1f MiB\n",
                median(mapped), median(shown), median(growth) / 1024, median(growth) / double(rasterKiB),
                median(peak) / 1024, median(peak) / double(rasterKiB), rasterKiB / 1024.0);
    return 0;
}
