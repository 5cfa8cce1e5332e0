/*
 * Reads the compositor's keymap over a short-lived connection and makes a layout of it. The
 * listeners write what they hear into one `Reading`, handed to them as user data, while
 * `seatKeymap()` makes up to three round trips. Each depends on the one before: the first finds
 * the seat, the second its capabilities, the third the keymap. `current()` falls back to the
 * defaults both when no text came and when the text gives no layout.
 */
#include "KPWayland/WaylandKeyboardLayout.h"

#include "KPHotKeys/XkbLayouts.h"

#include <wayland-client.h>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace kp::WaylandKeyboardLayout {
namespace {

struct Reading {
    wl_seat* seat = nullptr;
    std::uint32_t capabilities = 0;
    std::optional<std::string> keymap;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* reading = static_cast<Reading*>(data);
    // The first seat is the one a desktop without several seats has; version 1 has all that is read.
    if (!reading->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        reading->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void globalRemoved(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener registryListener{&global, &globalRemoved};

void capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<Reading*>(data)->capabilities = capabilities;
}
void seatName(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener seatListener{&capabilities, &seatName};

// The descriptor belongs to the client once the event arrives, so it is closed on every path, also
// for a format that is not read.
void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* reading = static_cast<Reading*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The size counts the text's terminating zero.
            const char* text = static_cast<const char*>(mapped);
            // The length is bounded by the mapping, so a text without its zero is not read past
            // the end. The copy outlives the unmapping below.
            reading->keymap = std::string(text, ::strnlen(text, size));
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
}
// These events are of no use here, but libwayland aborts when one arrives for an empty listener
// entry.
void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
               std::uint32_t) {}
void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
constexpr wl_keyboard_listener keyboardListener{&keymap, &enter, &leave, &key, &modifiers, &repeatInfo};

} // namespace

std::optional<std::string> seatKeymap() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return std::nullopt;
    Reading reading;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &reading);
    wl_display_roundtrip(display);
    wl_keyboard* keyboard = nullptr;
    if (reading.seat) {
        wl_seat_add_listener(reading.seat, &seatListener, &reading);
        // The seat announces its capabilities once bound; until this returns the field is still 0.
        wl_display_roundtrip(display);
        // Asking a seat that never had a keyboard for one is a protocol error, which would end the
        // connection.
        if (reading.capabilities & WL_SEAT_CAPABILITY_KEYBOARD) {
            keyboard = wl_seat_get_keyboard(reading.seat);
            wl_keyboard_add_listener(keyboard, &keyboardListener, &reading);
            wl_display_roundtrip(display);
        }
    }
    // The proxies go before the connection they belong to.
    if (keyboard) wl_keyboard_destroy(keyboard);
    if (reading.seat) wl_seat_destroy(reading.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return reading.keymap;
}

std::optional<KeyboardLayout> current() {
    if (const auto text = seatKeymap()) {
        if (auto layout = XkbLayouts::fromKeymapText(*text)) return layout;
    }
    return XkbLayouts::fromDefaults();
}

} // namespace kp::WaylandKeyboardLayout
