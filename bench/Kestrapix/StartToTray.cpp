// Times programs from their start to their icon in the tray, on an X server with a running tray host.
// Run by bench/Kestrapix/run-startup-bench, which starts the X server, the window manager and the tray.
//
//   StartToTray RUNS NAME=PROGRAM [NAME=PROGRAM ...]
//
// Each round starts every program once, in turn, and ends it (SIGTERM) before the next starts; a first
// round warms the caches and is not counted. "embedded" is when the tray host reparents a window of the
// program into one of its own (the XEmbed docking), "shown" when that window is then mapped. The clock
// starts just before the program is spawned, so the figures include exec and the dynamic loader.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <signal.h>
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

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Program {
    std::string name;
    std::string path;
    std::vector<double> embedded;
    std::vector<double> shown;
};

struct Timing {
    double embedded = 0;
    double shown = 0;
};

class Tray {
public:
    Tray() : connection_(xcb_connect(nullptr, &screenNumber_)) {
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "StartToTray: no X server\n");
            std::exit(1);
        }
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        idMask_ = setup->resource_id_mask;
        auto screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber_; ++i)
            xcb_screen_next(&screens);
        root_ = screens.data->root;
    }
    ~Tray() { xcb_disconnect(connection_); }
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // The window owning the tray selection, whose client is the tray host; none while no tray runs.
    [[nodiscard]] xcb_window_t owner() const {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber_);
        auto atom = reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr));
        if (!atom) return XCB_NONE;
        auto owner = reply(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr));
        return owner ? owner->owner : XCB_NONE;
    }

    // Starts the program and waits (at most `limit`) for its icon to be embedded and shown.
    std::optional<Timing> time(const std::string& path, pid_t& child, std::chrono::seconds limit) {
        const xcb_window_t host = owner();
        if (host == XCB_NONE) {
            std::fprintf(stderr, "StartToTray: no tray host owns the tray selection\n");
            return std::nullopt;
        }
        const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootEvents);
        sync();
        while (auto* stale = xcb_poll_for_event(connection_))
            std::free(stale);

        std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
        const Clock::time_point start = Clock::now();
        if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "StartToTray: %s could not be started\n", path.c_str());
            return std::nullopt;
        }
        Timing timing;
        xcb_window_t icon = XCB_NONE;
        while (millisecondsSince(start) < std::chrono::duration<double, std::milli>(limit).count()) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection_)) return std::nullopt;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_REPARENT_NOTIFY && icon == XCB_NONE) {
                const auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
                if (sameClient(reparent->parent, host) && !sameClient(reparent->window, host)) {
                    timing.embedded = millisecondsSince(start);
                    icon = reparent->window;
                    const uint32_t iconEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(connection_, icon, XCB_CW_EVENT_MASK, &iconEvents);
                    auto attributes = reply(xcb_get_window_attributes_reply(
                        connection_, xcb_get_window_attributes(connection_, icon), nullptr));
                    if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
                        timing.shown = millisecondsSince(start);
                        std::free(event);
                        return timing;
                    }
                }
            } else if (type == XCB_MAP_NOTIFY && icon != XCB_NONE) {
                if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == icon) {
                    timing.shown = millisecondsSince(start);
                    std::free(event);
                    return timing;
                }
            }
            std::free(event);
        }
        std::fprintf(stderr, "StartToTray: %s showed no tray icon within %lld s\n", path.c_str(),
                     static_cast<long long>(limit.count()));
        return std::nullopt;
    }

private:
    // Windows of one client share the bits above the server's resource mask.
    [[nodiscard]] bool sameClient(xcb_window_t a, xcb_window_t b) const {
        return (a & ~idMask_) == (b & ~idMask_);
    }
    void sync() const {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    int screenNumber_ = 0;
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    uint32_t idMask_ = 0;
};

// Ends the program and waits for it, so that the next one finds neither its windows nor its instance.
void end(pid_t child) {
    if (child <= 0) return;
    kill(child, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: StartToTray RUNS NAME=PROGRAM [NAME=PROGRAM ...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<Program> programs;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "StartToTray: \"%s\" is not NAME=PROGRAM\n", argv[i]);
            return 2;
        }
        programs.push_back({argument.substr(0, equals), argument.substr(equals + 1), {}, {}});
    }

    Tray tray;
    for (int i = 0; i < 100 && tray.owner() == XCB_NONE; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int round = 0; round <= runs; ++round) {
        for (Program& program : programs) {
            pid_t child = 0;
            const auto timing = tray.time(program.path, child, std::chrono::seconds(30));
            end(child);
            if (!timing) return 1;
            if (round > 0) {
                program.embedded.push_back(timing->embedded);
                program.shown.push_back(timing->shown);
            }
            // Lets the tray host drop the icon and settle before the next start.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    }

    std::printf("%-24s %5s %14s %14s %14s\n", "program", "runs", "embedded ms", "shown ms", "shown min-max");
    for (const Program& program : programs) {
        const auto [low, high] = std::minmax_element(program.shown.begin(), program.shown.end());
        std::printf("%-24s %5zu %14.1f %14.1f %7.1f-%.1f\n", program.name.c_str(), program.shown.size(),
                    median(program.embedded), median(program.shown), *low, *high);
    }
    return 0;
}
