// A pointer for the headless compositor, which has no input devices of its own: a virtual pointer of the
// wlroots protocol, driven by lines on stdin, each answered with "ok" once the compositor has it.
//   VirtualPointer WIDTH HEIGHT      the layout's size, which absolute positions are given in
//   move X Y | motion DX DY | press | release | wheel CLICKS
// libwayland-client is loaded at run time and the two protocol interfaces are described here, so that the
// helper builds without the library's development files.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The library reads these tables through plain pointers, so the fields of this struct and of
// Interface must keep the order and types of its own wl_message and wl_interface.
struct Message {
    const char* name;
    const char* signature;
    const struct Interface** types;
};
struct Interface {
    const char* name;
    int version;
    int methodCount;
    const Message* methods;
    int eventCount;
    const Message* events;
};
struct Proxy;

extern const Interface pointerInterface;

// A request's type list needs an entry for each argument, null where it is no typed object. Five
// nulls are enough for the longest signature here, "uuuuu".
const Interface* noTypes[5] = {};
// The seat's interface lives in the library, so main fills the first slot after loading it and
// before it sends create_virtual_pointer.
const Interface* seatThenPointer[2] = {nullptr, &pointerInterface};

// A request's place in its array is its opcode, and the method count in the Interface must match.
// In a signature, u is unsigned, i signed, f fixed point, o an object, n a new object, and ? lets
// the next argument be null.
const Message managerRequests[] = {
    {"create_virtual_pointer", "?on", seatThenPointer},
    {"destroy", "", noTypes},
};
const Interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};

const Message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};
const Interface pointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};

// Indexes into pointerRequests; 6, axis_stop, is not sent.
enum PointerRequest : std::uint32_t {
    motion = 0,
    motionAbsolute = 1,
    button = 2,
    axis = 3,
    frame = 4,
    axisSource = 5,
    axisDiscrete = 7,
    destroy = 8
};
constexpr std::uint32_t leftButton = 0x110; // the kernel's BTN_LEFT
constexpr std::uint32_t wheelSource = 0;
// Fixed point has 8 fractional bits: 2.5 is sent as 640.
constexpr std::int32_t fixedOne = 256; // wl_fixed_t

struct Library {
    void* handle = dlopen("libwayland-client.so.0", RTLD_NOW);
    template <class F> F get(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
};

struct Globals {
    std::uint32_t manager = 0, seat = 0;
};

// Runs for each global the compositor announces, during the first roundtrip. The first seat is
// kept, and 0 means none was found.
void global(void* data, Proxy*, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, managerInterface.name) == 0) globals->manager = name;
    if (std::strcmp(interface, "wl_seat") == 0 && !globals->seat) globals->seat = name;
}
void globalRemove(void*, Proxy*, std::uint32_t) {}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::uint32_t width = std::strtoul(argv[1], nullptr, 10),
                        height = std::strtoul(argv[2], nullptr, 10);
    const Library wayland;
    if (!wayland.handle) return 3;
    using Connect = Proxy* (*)(const char*);
    using Constructor = Proxy* (*)(Proxy*, std::uint32_t, const Interface*, ...);
    using Versioned = Proxy* (*)(Proxy*, std::uint32_t, const Interface*, std::uint32_t, ...);
    using Marshal = void (*)(Proxy*, std::uint32_t, ...);
    using AddListener = int (*)(Proxy*, void (**)(void), void*);
    using Roundtrip = int (*)(Proxy*);
    auto* display = wayland.get<Connect>("wl_display_connect")(nullptr);
    if (!display) return 4;
    const auto construct = wayland.get<Constructor>("wl_proxy_marshal_constructor");
    const auto bind = wayland.get<Versioned>("wl_proxy_marshal_constructor_versioned");
    const auto marshal = wayland.get<Marshal>("wl_proxy_marshal");
    const auto roundtrip = wayland.get<Roundtrip>("wl_display_roundtrip");
    const auto* registryInterface = wayland.get<const Interface*>("wl_registry_interface");
    const auto* seatInterface = wayland.get<const Interface*>("wl_seat_interface");
    seatThenPointer[0] = seatInterface;

    Proxy* registry = construct(display, 1, registryInterface, nullptr); // wl_display.get_registry
    Globals globals;
    // The order is that of the registry's events. The library keeps the pointer to this array, so
    // it must outlive the registry.
    static void (*listener[])(void) = {reinterpret_cast<void (*)(void)>(&global),
                                       reinterpret_cast<void (*)(void)>(&globalRemove)};
    wayland.get<AddListener>("wl_proxy_add_listener")(registry, listener, &globals);
    roundtrip(display);
    if (!globals.manager || !globals.seat) return 5;
    // The trailing arguments follow bind's wire order: global name, interface name, version, then
    // null for the new object's id.
    Proxy* manager =
        bind(registry, 0, &managerInterface, 1, globals.manager, managerInterface.name, 1u, nullptr);
    Proxy* seat = bind(registry, 0, seatInterface, 1, globals.seat, "wl_seat", 1u, nullptr);
    Proxy* pointer = construct(manager, 0, &pointerInterface, seat, nullptr);
    roundtrip(display);
    // This first "ok" says that the pointer exists. Flushing matters because stdout to a pipe is
    // otherwise held back in a buffer.
    std::printf("ok\n");
    std::fflush(stdout);

    // A made-up clock, ten further for each line read, so events carry rising times.
    std::uint32_t time = 0;
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        time += 10;
        unsigned x = 0, y = 0;
        int clicks = 0;
        double dx = 0, dy = 0;
        if (std::sscanf(line, "move %u %u", &x, &y) == 2) {
            marshal(pointer, motionAbsolute, time, x, y, width, height);
        } else if (std::sscanf(line, "motion %lf %lf", &dx, &dy) == 2) {
            marshal(pointer, motion, time, static_cast<std::int32_t>(dx * fixedOne),
                    static_cast<std::int32_t>(dy * fixedOne));
        } else if (std::strncmp(line, "press", 5) == 0 || std::strncmp(line, "release", 7) == 0) {
            marshal(pointer, button, time, leftButton, line[0] == 'p' ? 1u : 0u);
        } else if (std::sscanf(line, "wheel %d", &clicks) == 1) {
            marshal(pointer, axisSource, wheelSource);
            // Each click counts as 15 units of vertical scroll: 2 clicks send 2 * 15 * 256 = 7680,
            // which is 30.0, along with the discrete count 2.
            marshal(pointer, axisDiscrete, time, 0u, clicks * 15 * fixedOne, clicks);
        } else {
            // An unrecognised line sends nothing and gets no "ok".
            continue;
        }
        // The frame closes the group of events sent before it, so the wheel's source and its step
        // count as one action.
        marshal(pointer, frame);
        roundtrip(display);
        std::printf("ok\n");
        std::fflush(stdout);
    }
    marshal(pointer, destroy);
    marshal(manager, 1); // its destroy
    roundtrip(display);
    // This frees only the client's side, so it follows the destroy requests and their roundtrip,
    // and precedes the disconnect.
    const auto release = wayland.get<void (*)(Proxy*)>("wl_proxy_destroy");
    for (Proxy* proxy : {pointer, manager, seat, registry})
        release(proxy);
    wayland.get<void (*)(Proxy*)>("wl_display_disconnect")(display);
    return 0;
}
