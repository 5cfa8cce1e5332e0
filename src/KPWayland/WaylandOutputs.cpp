/*
 * Lists the compositor's monitors over a connection of its own, and tells how a monitor's layout
 * size relates to its scale. `read()` makes two round trips: the first gathers the outputs' global
 * names, the second lets each bound output send its events into its own `Listening`. Only then are
 * the raw mode and transform combined into the pixel size.
 */
#include "KPWayland/WaylandOutputs.h"

#include <wayland-client-protocol.h>
#include <wayland-client.h>

#include <algorithm>
#include <string_view>

namespace kp::WaylandOutputs {

namespace {

// Mode and transform come in separate events, so both are kept raw until the round trip is over.
struct Listening {
    wl_output* proxy = nullptr;
    Output output;
    QSize mode;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
};

void geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
              const char*, int32_t transform) {
    auto* listening = static_cast<Listening*>(data);
    listening->output.position = QPoint(x, y);
    listening->transform = transform;
}

void mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    // An output may announce several modes; only the current one gives its size.
    if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<Listening*>(data)->mode = QSize(width, height);
}

void done(void*, wl_output*) {}

void scale(void* data, wl_output*, int32_t factor) {
    static_cast<Listening*>(data)->output.scale = factor > 0 ? factor : 1;
}

void name(void*, wl_output*, const char*) {}
void description(void*, wl_output*, const char*) {}

const wl_output_listener outputListener{geometry, mode, done, scale, name, description};

struct Registry {
    std::vector<std::pair<uint32_t, uint32_t>> outputs; // global name, version
};

void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    // Names are only noted here; binding waits until their number is known, so that `read()` can
    // size its list once.
    if (std::string_view(interface) == wl_output_interface.name)
        static_cast<Registry*>(data)->outputs.emplace_back(name, version);
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{global, globalRemove};

} // namespace

std::vector<Output> read() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return {};
    wl_registry* registry = wl_display_get_registry(display);
    Registry found;
    wl_registry_add_listener(registry, &registryListener, &found);
    std::vector<Listening> listening;
    if (wl_display_roundtrip(display) >= 0) {
        // Sized in full before the loop: each listener keeps the address of its element, which a
        // growing vector would move.
        listening.resize(found.outputs.size());
        for (std::size_t i = 0; i < found.outputs.size(); ++i) {
            // Version 2 brings the scale; nothing later is needed.
            const uint32_t version = std::min<uint32_t>(found.outputs[i].second, 2);
            listening[i].proxy = static_cast<wl_output*>(
                wl_registry_bind(registry, found.outputs[i].first, &wl_output_interface, version));
            wl_output_add_listener(listening[i].proxy, &outputListener, &listening[i]);
        }
        if (!listening.empty() && wl_display_roundtrip(display) < 0) listening.clear();
    }
    std::vector<Output> outputs;
    for (Listening& l : listening) {
        const bool quarterTurn =
            l.transform == WL_OUTPUT_TRANSFORM_90 || l.transform == WL_OUTPUT_TRANSFORM_270 ||
            l.transform == WL_OUTPUT_TRANSFORM_FLIPPED_90 || l.transform == WL_OUTPUT_TRANSFORM_FLIPPED_270;
        // The mode is given as the panel is built, before rotation: 1920 x 1080 turned by 90
        // degrees is 1080 x 1920. Half turns and plain flips keep the size.
        l.output.pixels = quarterTurn ? l.mode.transposed() : l.mode;
        // An output that sent no current mode still has the invalid default size and is left out.
        if (!l.output.pixels.isEmpty()) outputs.push_back(l.output);
    }
    for (Listening& l : listening)
        if (l.proxy) wl_output_destroy(l.proxy);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return outputs;
}

// For 3840 x 2160 pixels at scale 2, a layout size of 3840 x 2160 gives 2 and one of 1920 x 1080
// gives 1. The sizes must match exactly, so `layoutSize` has to be in the rotated orientation,
// like `pixels`.
double layoutUnitsPerPoint(QSize layoutSize, const Output& output) {
    // Laid out in points, a monitor at scale 2 is half its pixels large; laid out in pixels, all of them.
    return output.scale > 1 && layoutSize == output.pixels ? output.scale : 1.0;
}

} // namespace kp::WaylandOutputs
