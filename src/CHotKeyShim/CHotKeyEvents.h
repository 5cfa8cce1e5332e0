#ifndef KP_CHOTKEYEVENTS_H
#define KP_CHOTKEYEVENTS_H
/*
 * What a hot-key handler is handed, and the statuses of the shim's functions, without the X headers:
 * code that only receives hot keys needs no xcb. CHotKeyShim.h declares the functions over xcb.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The key event of xcb (xcb_key_release_event_t names the same structure). */
struct xcb_key_press_event_t;

typedef int32_t kp_hotkey_status;

enum { KP_HOTKEY_OK = 0, KP_HOTKEY_PARAM_ERR = -50, KP_HOTKEY_EXISTS = -9878 };

/* "KPpt", first character in the most significant byte. */
#define KP_HOTKEY_SIGNATURE UINT32_C(0x4B507074)

typedef struct kp_hotkey_identifier {
    uint32_t signature;
    uint32_t id;
} kp_hotkey_identifier;

/* One released hot key, as handed to the handler function. */
typedef struct kp_hotkey_event {
    kp_hotkey_identifier identifier;
    const struct xcb_key_press_event_t*
        key; /* the X event (xcb_key_release_event_t); valid only during the call */
} kp_hotkey_event;

typedef struct kp_hotkey_handler kp_hotkey_handler;
typedef struct kp_hotkey kp_hotkey;

/* Return 0 when the event was handled. */
typedef kp_hotkey_status (*kp_hotkey_handler_fn)(const kp_hotkey_event* event, void* user_data);

/* Reads the identifier of a hot-key event; *out is written only on success. */
kp_hotkey_status kp_hotkey_id_from_event(const kp_hotkey_event* event, uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif
