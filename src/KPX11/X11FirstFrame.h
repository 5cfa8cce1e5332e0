#pragma once
// A new window's first frame on the screen before the toolkit's own. A window's first paint goes out
// through a new backing store: shared memory that the X server touches for the first time when it copies
// the frame out, one page fault per 4 KiB, which on a virtual machine costs more than everything else
// between the hot key and the frame (a 4K window is 8,100 pages). Two ways around it, each laying the
// pixels the toolkit's paint then lays again:
// - the frozen overlay shows a shot the server has just written into shared memory: the server draws it,
//   dimmed, from the segment it already holds;
// - any other frame goes through the connection in requests small enough for the server's own reused
//   buffers, straight into the window's pixels, which the server already has.

#include "KPX11/X11Session.h"

#include <QImage>

namespace kp {

class X11FirstFrame final {
public:
    // Draws `shot` into `window` at its origin, darkened as black of opacity `dimming` (0 to 255) laid over
    // it darkens it in the toolkit's raster engine. The window must have been mapped by a request sent
    // earlier on the same connection. False, with nothing sent, when the server cannot: no RENDER or
    // shared pixmaps, a pixel layout other than 32-bit little-endian, or a shot not in shared memory.
    static bool drawDimmed(const X11Session& session, xcb_window_t window, const QImage& shot, int dimming);

    // Puts `frame` (in device pixels) into `window` at its origin, as ordinary image requests. The window
    // must have been mapped by a request sent earlier on the same connection. False, with nothing sent,
    // where the window's pixels are not 24-bit colour in 32-bit little-endian words.
    static bool put(const X11Session& session, xcb_window_t window, const QImage& frame);
};

} // namespace kp
