#pragma once
// The frozen overlay's first frame, drawn by the X server itself. The overlay shows a shot the server has
// just written into shared memory; the window's own first paint goes through a new backing store, whose
// memory the server touches for the first time when it copies the frame out (on a virtual machine that
// costs more than everything else between the key and the frame). The server can instead draw the shot,
// dimmed, from the segment it already holds into the window as soon as the window is mapped. The toolkit's
// paint follows and lays the same pixels over it.

#include "KPX11/X11Session.h"

#include <QImage>

namespace kp {

class X11FrozenFrame final {
public:
    // Draws `shot` into `window` at its origin, darkened as black of opacity `dimming` (0 to 255) laid over
    // it darkens it in the toolkit's raster engine. The window must have been mapped by a request sent
    // earlier on the same connection. False, with nothing sent, when the server cannot: no RENDER or
    // shared pixmaps, a pixel layout other than 32-bit little-endian, or a shot not in shared memory.
    static bool draw(const X11Session& session, xcb_window_t window, const QImage& shot, int dimming);
};

} // namespace kp
