// A pointer for the headless compositor, which has no input device of its own: a virtual pointer on the
// seat, driven by lines on standard input, each answered with "ok" once the compositor has handled it.
//   move X Y W H   the pointer to X,Y of a W x H layout (the compositor maps it onto all its outputs)
//   press | release   the left button
// The pointer goes when standard input closes.
#include <wayland-client-protocol.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The compositor's virtual-pointer interfaces (zwlr_virtual_pointer_*_v1), as far as this program uses them;
// no package here carries their description. Opcodes follow the order of the interfaces' requests.
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
extern const wl_interface pointerInterface;
const wl_interface* createTypes[] = {&wl_seat_interface, &pointerInterface};
const wl_message managerRequests[] = {
    {"create_virtual_pointer", "?on", createTypes},
    {"destroy", "", noTypes},
};
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};
const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};
const wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};
constexpr uint32_t createVirtualPointer = 0, managerDestroy = 1;
constexpr uint32_t motionAbsolute = 1, button = 2, frame = 4, pointerDestroy = 8;
constexpr uint32_t leftButton = 0x110; // BTN_LEFT

struct Globals {
    uint32_t seat = 0, manager = 0;
};

void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat) globals.seat = name;
    if (std::strcmp(interface, managerInterface.name) == 0) globals.manager = name;
}
void onGlobalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemoved};

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::cerr << "virtual-pointer: no compositor\n";
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager) {
        std::cerr << "virtual-pointer: the compositor offers no virtual pointer\n";
        return 1;
    }
    auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, globals.seat, &wl_seat_interface, 1));
    auto* manager = static_cast<wl_proxy*>(wl_registry_bind(registry, globals.manager, &managerInterface, 1));
    wl_proxy* pointer =
        wl_proxy_marshal_flags(manager, createVirtualPointer, &pointerInterface, 1, 0, seat, nullptr);
    wl_display_roundtrip(display);
    std::cout << "ok" << std::endl;

    uint32_t time = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        time += 16;
        if (command == "move") {
            uint32_t x = 0, y = 0, width = 1, height = 1;
            words >> x >> y >> width >> height;
            wl_proxy_marshal_flags(pointer, motionAbsolute, nullptr, 1, 0, time, x, y, width, height);
        } else if (command == "press" || command == "release") {
            wl_proxy_marshal_flags(pointer, button, nullptr, 1, 0, time, leftButton,
                                   uint32_t(command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                               : WL_POINTER_BUTTON_STATE_RELEASED));
        } else {
            std::cout << "unknown" << std::endl;
            continue;
        }
        wl_proxy_marshal_flags(pointer, frame, nullptr, 1, 0);
        wl_display_roundtrip(display);
        std::cout << "ok" << std::endl;
    }
    wl_proxy_marshal_flags(pointer, pointerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_proxy_marshal_flags(manager, managerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
