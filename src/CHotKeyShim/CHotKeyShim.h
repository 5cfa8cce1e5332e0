#ifndef KP_CHOTKEYSHIM_H
#define KP_CHOTKEYSHIM_H
/*
 * Global hot keys over X11 key grabs, as plain C functions.
 *
 * A handler record stands for the place events are dispatched to: it belongs to one connection and
 * its root window, and every hot key is registered on it. One combination is grabbed passively on the
 * root window once for each state of NumLock and CapsLock, so the hot key fires whatever the lock
 * keys show. The handler is called when the key is released, never on the press or its repeats.
 *
 * Every function returns a status: 0 for success, KP_HOTKEY_PARAM_ERR for a null argument or an event
 * under another signature, KP_HOTKEY_EXISTS when another client already grabs the combination, and
 * the X error code (1 to 255) for any other refused request.
 */

#include "CHotKeyShim/CHotKeyEvents.h"

#include <stdint.h>
#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Creates the handler record for the connection's screen `screen_number`. Asks the server for
 * detectable auto-repeat, so a held key sends one release at the end instead of one per repeat.
 */
kp_hotkey_status kp_install_hotkey_handler(xcb_connection_t* connection, int screen_number,
                                           kp_hotkey_handler_fn fn, void* user_data, kp_hotkey_handler** out);

/* Releases every hot key still registered on the handler, then the handler. Null is ignored. */
void kp_remove_hotkey_handler(kp_hotkey_handler* handler);

/*
 * Grabs `keycode` (an X key code) with `modifiers` (X core modifier bits) on the root window, in every
 * NumLock and CapsLock variant. Either all variants are grabbed or none: a partial grab is released
 * again before the status is returned, and *out is then left alone.
 */
kp_hotkey_status kp_register_hotkey(kp_hotkey_handler* handler, uint32_t keycode, uint32_t modifiers,
                                    uint32_t id, kp_hotkey** out);

/* Releases every variant of the grab and the record. Null is ignored. */
kp_hotkey_status kp_unregister_hotkey(kp_hotkey* hotkey);

/*
 * Offers one X event to the handler: a press or release of a registered combination is consumed
 * (returns 1), and a release calls the handler function. Anything else returns 0.
 */
int kp_hotkey_handle_event(kp_hotkey_handler* handler, const xcb_generic_event_t* event);

/* The modifier bits of the NumLock key on this connection, 0 when no modifier carries it. */
uint32_t kp_hotkey_numlock_mask(const kp_hotkey_handler* handler);

#ifdef __cplusplus
}
#endif

#endif
