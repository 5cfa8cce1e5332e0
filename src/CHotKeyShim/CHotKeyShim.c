/*
 * Turns global key combinations on an X screen into callbacks, using passive key grabs on the root
 * window. A handler is installed first, hot keys are then registered on it, and the program's
 * event loop passes its X events to kp_hotkey_handle_event, where a press arms a hot key and the
 * matching release calls the function. The lock-key mask found at installation ties the parts
 * together: grabbing, ungrabbing and matching all derive their modifier states from it. Removing
 * the handler also releases the hot keys still registered on it.
 */
#include "CHotKeyShim/CHotKeyShim.h"

#include <stdlib.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xkb.h>

#define KP_XK_NUM_LOCK 0xff7f

/* The four lock states a grab must cover: none, CapsLock, NumLock, both. */
#define KP_LOCK_VARIANTS 4

/* Modifier bits that can take part in a combination; the pointer buttons' bits never do. */
#define KP_MODIFIER_BITS 0xffu

/* A node of its handler's doubly linked list, freed by kp_unregister_hotkey. The modifiers are
   kept without lock bits, since registration refuses those. */
struct kp_hotkey {
    kp_hotkey_handler* handler;
    kp_hotkey* next;
    kp_hotkey* prev;
    xcb_keycode_t keycode;
    uint16_t modifiers;
    kp_hotkey_identifier identifier;
    int pressed; /* the grab's press was seen and its release has not come yet */
};

/* The connection is borrowed: nothing here closes it, and it must outlive the handler because
   removal still sends ungrabs. numlock is set once, so an ungrab names the same states as its
   grab. */
struct kp_hotkey_handler {
    xcb_connection_t* connection;
    xcb_window_t root;
    uint16_t numlock;
    kp_hotkey_handler_fn fn;
    void* user_data;
    kp_hotkey* hotkeys;
};

/* Finds which modifier bit NumLock sits on, as this depends on the keyboard mapping. The map is
   eight rows of per keycodes; with per 4, a NumLock code at index 17 is in row 4 and gives 1 << 4
   = 0x10. Returns 0 when no modifier carries NumLock or a lookup fails. */
static uint16_t find_numlock_mask(xcb_connection_t* c) {
    uint16_t mask = 0;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (!symbols) return 0;
    xcb_keycode_t* numlock_codes = xcb_key_symbols_get_keycode(symbols, KP_XK_NUM_LOCK);
    xcb_get_modifier_mapping_reply_t* map =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), NULL);
    if (numlock_codes && map) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
        const int per = map->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < per; ++i) {
                const xcb_keycode_t code = codes[modifier * per + i];
                /* Zero fills the unused slots of a row. */
                if (code == 0) continue;
                for (const xcb_keycode_t* n = numlock_codes; *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code) mask |= (uint16_t)(1u << modifier);
                }
            }
        }
    }
    free(map);
    free(numlock_codes);
    xcb_key_symbols_free(symbols);
    return mask;
}

/* By default a held key repeats as release and press pairs, and each such release would call the
   handler function. With this flag only presses repeat, so one release ends the hold. If XKB is
   unavailable, the default stays. */
static void ask_detectable_auto_repeat(xcb_connection_t* c) {
    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), NULL);
    if (!use) return;
    const int supported = use->supported;
    free(use);
    if (!supported) return;
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    free(xcb_xkb_per_client_flags_reply(
        c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), NULL));
}

kp_hotkey_status kp_install_hotkey_handler(xcb_connection_t* connection, int screen_number,
                                           kp_hotkey_handler_fn fn, void* user_data,
                                           kp_hotkey_handler** out) {
    if (!connection || !fn || !out) return KP_HOTKEY_PARAM_ERR;
    if (xcb_connection_has_error(connection)) return KP_HOTKEY_PARAM_ERR;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) return KP_HOTKEY_PARAM_ERR;

    kp_hotkey_handler* handler = calloc(1, sizeof *handler);
    /* Failures may be positive X error codes, which cannot clash with the shim's own negative
       statuses. */
    if (!handler) return XCB_ALLOC;
    handler->connection = connection;
    handler->root = it.data->root;
    handler->numlock = find_numlock_mask(connection);
    handler->fn = fn;
    handler->user_data = user_data;
    ask_detectable_auto_repeat(connection);
    *out = handler;
    return KP_HOTKEY_OK;
}

void kp_remove_hotkey_handler(kp_hotkey_handler* handler) {
    if (!handler) return;
    /* Each call unlinks the head of the list, so the loop ends once the list is empty. */
    while (handler->hotkeys)
        kp_unregister_hotkey(handler->hotkeys);
    free(handler);
}

/* Returns how many of the variants differ: without a NumLock modifier, variants 2 and 3 repeat 0 and 1. */
static int lock_variants(const kp_hotkey_handler* handler, uint16_t modifiers,
                         uint16_t out[KP_LOCK_VARIANTS]) {
    /* With Control (0x04) and NumLock on 0x10 the variants are 0x04, 0x06, 0x14 and 0x16. */
    out[0] = modifiers;
    out[1] = modifiers | XCB_MOD_MASK_LOCK;
    out[2] = modifiers | handler->numlock;
    out[3] = modifiers | XCB_MOD_MASK_LOCK | handler->numlock;
    return handler->numlock ? KP_LOCK_VARIANTS : 2;
}

static void ungrab(const kp_hotkey_handler* handler, xcb_keycode_t keycode, const uint16_t* variants,
                   int count) {
    for (int i = 0; i < count; ++i)
        xcb_ungrab_key(handler->connection, keycode, handler->root, variants[i]);
}

/* All or nothing: either every lock variant is grabbed and *out is set, or the granted ones are
   given back and *out stays untouched. */
kp_hotkey_status kp_register_hotkey(kp_hotkey_handler* handler, uint32_t keycode, uint32_t modifiers,
                                    uint32_t id, kp_hotkey** out) {
    if (!handler || !out) return KP_HOTKEY_PARAM_ERR;
    /* X keycodes run from 8 to 255; the check also keeps the later narrowing casts from changing a
       value. */
    if (keycode < 8 || keycode > 255 || (modifiers & ~KP_MODIFIER_BITS)) return KP_HOTKEY_PARAM_ERR;
    const uint16_t locks = XCB_MOD_MASK_LOCK | handler->numlock;
    /* A combination that names a lock key itself would collide with its own variants. */
    if (modifiers & locks) return KP_HOTKEY_PARAM_ERR;

    uint16_t variants[KP_LOCK_VARIANTS];
    const int count = lock_variants(handler, (uint16_t)modifiers, variants);

    xcb_void_cookie_t cookies[KP_LOCK_VARIANTS];
    /* All grabs are sent before any is checked, so the variants need not wait for a server round
       trip each. */
    for (int i = 0; i < count; ++i) {
        cookies[i] = xcb_grab_key_checked(handler->connection, 1, handler->root, variants[i],
                                          (xcb_keycode_t)keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    kp_hotkey_status status = KP_HOTKEY_OK;
    uint16_t granted[KP_LOCK_VARIANTS];
    int grantedCount = 0;
    for (int i = 0; i < count; ++i) {
        xcb_generic_error_t* error = xcb_request_check(handler->connection, cookies[i]);
        if (!error) {
            granted[grantedCount++] = variants[i];
            continue;
        }
        /* A refused grab outranks other errors, whatever the order: error 2 followed by XCB_ACCESS
           ends as KP_HOTKEY_EXISTS, and so does the reverse. Otherwise the first error is kept. */
        if (status == KP_HOTKEY_OK || error->error_code == XCB_ACCESS) {
            status = error->error_code == XCB_ACCESS ? KP_HOTKEY_EXISTS : error->error_code;
        }
        free(error);
    }
    /* xcb_request_check also returns null on a broken connection, so the absence of errors does
       not yet prove the grabs. */
    if (status == KP_HOTKEY_OK && xcb_connection_has_error(handler->connection)) status = XCB_CONN_ERROR;
    if (status == KP_HOTKEY_OK) {
        kp_hotkey* hotkey = calloc(1, sizeof *hotkey);
        if (!hotkey)
            status = XCB_ALLOC;
        else {
            hotkey->handler = handler;
            hotkey->keycode = (xcb_keycode_t)keycode;
            hotkey->modifiers = (uint16_t)modifiers;
            hotkey->identifier.signature = KP_HOTKEY_SIGNATURE;
            hotkey->identifier.id = id;
            hotkey->next = handler->hotkeys;
            if (handler->hotkeys) handler->hotkeys->prev = hotkey;
            handler->hotkeys = hotkey;
            *out = hotkey;
            return KP_HOTKEY_OK;
        }
    }
    ungrab(handler, (xcb_keycode_t)keycode, granted, grantedCount);
    xcb_flush(handler->connection);
    return status;
}

/* Rebuilds the variants from the stored modifiers to undo the same grabs. The pointer is dead
   afterwards, and a hot key still held down no longer reports its release. */
kp_hotkey_status kp_unregister_hotkey(kp_hotkey* hotkey) {
    if (!hotkey) return KP_HOTKEY_PARAM_ERR;
    kp_hotkey_handler* handler = hotkey->handler;
    uint16_t variants[KP_LOCK_VARIANTS];
    const int count = lock_variants(handler, hotkey->modifiers, variants);
    ungrab(handler, hotkey->keycode, variants, count);
    xcb_flush(handler->connection);
    if (hotkey->prev)
        hotkey->prev->next = hotkey->next;
    else
        handler->hotkeys = hotkey->next;
    if (hotkey->next) hotkey->next->prev = hotkey->prev;
    free(hotkey);
    return KP_HOTKEY_OK;
}

kp_hotkey_status kp_hotkey_id_from_event(const kp_hotkey_event* event, uint32_t* out) {
    if (!event || !out) return KP_HOTKEY_PARAM_ERR;
    if (event->identifier.signature != KP_HOTKEY_SIGNATURE) return KP_HOTKEY_PARAM_ERR;
    *out = event->identifier.id;
    return KP_HOTKEY_OK;
}

uint32_t kp_hotkey_numlock_mask(const kp_hotkey_handler* handler) {
    return handler ? handler->numlock : 0;
}

/* Returns 1 when the event belonged to a hot key, 0 when the caller should treat it as its own;
   the function's status is not passed on. */
int kp_hotkey_handle_event(kp_hotkey_handler* handler, const xcb_generic_event_t* event) {
    if (!handler || !event) return 0;
    const uint8_t type = event->response_type & 0x7f;
    /* A SendEvent copy is another client's fabrication, not the keyboard: only the grab counts. */
    if ((event->response_type & 0x80) || (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)) return 0;
    const xcb_key_press_event_t* key = (const xcb_key_press_event_t*)event;
    if (key->root != handler->root) return 0;
    /* Drops lock and pointer button bits: with NumLock on 0x10, state 0x114 becomes 0x04 and
       matches a plain Control combination. */
    const uint16_t state = key->state & KP_MODIFIER_BITS & (uint16_t) ~(XCB_MOD_MASK_LOCK | handler->numlock);
    for (kp_hotkey* hotkey = handler->hotkeys; hotkey; hotkey = hotkey->next) {
        if (hotkey->keycode != key->detail) continue;
        if (type == XCB_KEY_PRESS) {
            if (hotkey->modifiers != state) continue;
            hotkey->pressed = 1;
            return 1;
        }
        /* The release is matched by key alone: the modifiers may have been let go first. */
        if (!hotkey->pressed) continue;
        /* Cleared before the call, and the identifier is copied: nothing reads the hot key after
           the function returns, so the function may unregister it. */
        hotkey->pressed = 0;
        const kp_hotkey_event hotkey_event = {hotkey->identifier, (const xcb_key_release_event_t*)key};
        handler->fn(&hotkey_event, handler->user_data);
        return 1;
    }
    return 0;
}
