// The floor the hot-key benchmark compares kestrapix with: the least any X client can do between a hot key
// and a captured screen on the screen. It grabs the same keys as kestrapix (Ctrl+Shift+1 and Ctrl+Shift+2)
// and on their release reads the whole root window with one MIT-SHM GetImage, dims every pixel into a second
// segment (the only pass over the pixels a frozen overlay needs) and shows it in a new window with one
// MIT-SHM PutImage on its first Expose: a managed window titled "Screenshot (bare)" for Ctrl+Shift+1, an
// unmanaged one covering the screen for Ctrl+Shift+2. Escape (grabbed while a window shows) or the window
// manager's close takes the window down again. It prints the time of every read, as "read ms 5.4".
//
//   BareCaptureClient
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

struct Segment {
    xcb_shm_seg_t seg = 0;
    std::uint8_t* address = nullptr;

    Segment(xcb_connection_t* c, std::size_t bytes) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return;
        void* at = shmat(id, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return;
        }
        address = static_cast<std::uint8_t*>(at);
        seg = xcb_generate_id(c);
        auto error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0));
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            address = nullptr;
        }
    }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto r =
        reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_NONE;
}

} // namespace

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "BareCaptureClient: no X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const std::size_t bytes = std::size_t(width) * height * 4;
    // Both segments are made and touched before the first key, as an application would keep them ready.
    Segment shot(c, bytes), shown(c, bytes);
    if (!shot.address || !shown.address) {
        std::fprintf(stderr, "BareCaptureClient: no MIT-SHM\n");
        return 1;
    }
    std::memset(shot.address, 0, bytes);
    std::memset(shown.address, 0, bytes);

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    auto keycode = [&](xcb_keysym_t sym) {
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(symbols, sym),
                                                                   &std::free);
        return codes ? codes.get()[0] : xcb_keycode_t(0);
    };
    const xcb_keycode_t one = keycode(XK_1), two = keycode(XK_2), escape = keycode(XK_Escape);
    const uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    for (xcb_keycode_t key : {one, two})
        xcb_grab_key(c, 1, root, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), deleteWindow = atom(c, "WM_DELETE_WINDOW");
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, root, 0, nullptr);
    xcb_flush(c);
    std::printf("ready\n");
    std::fflush(stdout);

    xcb_window_t window = XCB_NONE;
    auto takeDown = [&] {
        if (window == XCB_NONE) return;
        xcb_destroy_window(c, window);
        xcb_ungrab_key(c, escape, root, XCB_MOD_MASK_ANY);
        window = XCB_NONE;
        xcb_flush(c);
    };
    auto showCapture = [&](bool managed) {
        takeDown();
        const auto start = std::chrono::steady_clock::now();
        auto image =
            reply(xcb_shm_get_image_reply(c,
                                          xcb_shm_get_image(c, root, 0, 0, uint16_t(width), uint16_t(height),
                                                            ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shot.seg, 0),
                                          nullptr));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!image) return;
        std::printf("read ms %.2f\n", ms);
        std::fflush(stdout);
        // Dimmed by 45 %, as the selection overlay dims its frozen picture.
        const auto* from = reinterpret_cast<const std::uint32_t*>(shot.address);
        auto* to = reinterpret_cast<std::uint32_t*>(shown.address);
        for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i) {
            const std::uint32_t p = from[i];
            const std::uint32_t rb = (((p & 0xff00ffu) * 141u) >> 8) & 0xff00ffu;
            const std::uint32_t g = (((p & 0xff00u) * 141u) >> 8) & 0xff00u;
            to[i] = rb | g;
        }
        window = xcb_generate_id(c);
        const uint32_t values[] = {uint32_t(managed ? 0 : 1), XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, uint16_t(width), uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        if (managed) {
            const char* title = "Screenshot (bare)";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                uint32_t(std::strlen(title)), title);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                                &deleteWindow);
        }
        xcb_map_window(c, window);
        xcb_grab_key(c, 1, root, XCB_MOD_MASK_ANY, escape, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_flush(c);
    };

    while (auto* raw = xcb_wait_for_event(c)) {
        auto event = reply(raw);
        switch (event->response_type & 0x7f) {
        case XCB_KEY_RELEASE: {
            const auto* key = reinterpret_cast<xcb_key_release_event_t*>(event.get());
            if (key->detail == escape)
                takeDown();
            else if (key->detail == one || key->detail == two)
                showCapture(key->detail == one);
            break;
        }
        case XCB_EXPOSE: {
            const auto* expose = reinterpret_cast<xcb_expose_event_t*>(event.get());
            if (expose->window != window || expose->count != 0) break;
            xcb_shm_put_image(c, window, gc, uint16_t(width), uint16_t(height), 0, 0, uint16_t(width),
                              uint16_t(height), 0, 0, screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                              shown.seg, 0);
            xcb_flush(c);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event.get());
            if (message->type == protocols && message->data.data32[0] == deleteWindow) takeDown();
            break;
        }
        default:
            break;
        }
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return 0;
}
