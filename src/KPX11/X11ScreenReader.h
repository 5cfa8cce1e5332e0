#pragma once
// Reads pixels of the root window: through MIT-SHM segments when the server shares memory with us, else
// with plain GetImage replies. A shot's pixels stay in the segment the server wrote them to; the segment
// goes back to a small pool when the image is released, so repeated captures of one size touch no fresh
// memory. The result is always RGBA, premultiplied, alpha 255 where the screen
// is; parts of the rectangle outside the root window are transparent.

#include "KPCapture/CaptureRows.h"
#include "KPX11/ScreenReadError.h"
#include "KPX11/X11Session.h"

#include <xcb/shm.h>

#include <QImage>
#include <QRect>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>

namespace kp {

class X11ScreenReader final {
public:
    enum class Transport { automatic, plainGetImage };
    explicit X11ScreenReader(X11Session session, Transport transport = Transport::automatic);
    ~X11ScreenReader();
    X11ScreenReader(const X11ScreenReader&) = delete;
    X11ScreenReader& operator=(const X11ScreenReader&) = delete;

    // `rect` in root-window pixels. `grayRows`, when given, gets the shot's gray levels, made in the same
    // pass as the pixels' conversion where the server writes them to shared memory; other reads leave it
    // empty (`rows` 0). When it asks for the server's order and the server writes B, G, R, pad bytes there,
    // the pixels stay as they are, in `grayRows->frame`, and the image returned is null.
    std::expected<QImage, ScreenReadError> read(const QRect& rect, CaptureGrayRows* grayRows = nullptr);
    // The same rectangle of the root window's background picture (the pixmap desktops publish as
    // _XROOTPMAP_ID); fails when none is set or it does not cover the root window.
    std::expected<QImage, QString> readWallpaper(const QRect& rect);

    // The shared-memory segment that holds a shot's pixels (the image must be the one `read` returned, or
    // share its pixels), while the shot lives and its reader's connection still has the segment: the server
    // can then draw the shot without its pixels crossing the socket. None for any other image.
    static std::optional<xcb_shm_seg_t> sharedSegmentOf(const QImage& shot);

    bool usesSharedMemory() const { return useShm_; }
    // Shared-memory segments kept for the next reads: up to two once the reads have paused for a second,
    // more while they go on.
    [[nodiscard]] std::size_t freeSegments() const;
    // True when the root window's pixels are 32-bit TrueColor, the only layout the reader converts.
    bool supportsRootFormat() const { return formatSupported_; }

    struct Segment;
    class SegmentPool;

private:
    // The server writes straight into the memory the image then owns (no copy), converted in place.
    std::expected<QImage, X11Error> readShmInPlace(const QRect& area, CaptureGrayRows* grayRows);
    std::expected<void, X11Error> readShm(const QRect& area, QImage& into, const QPoint& at);
    std::expected<void, X11Error> readPlain(const QRect& area, QImage& into, const QPoint& at);
    std::expected<void, X11Error> readPlain(xcb_drawable_t drawable, const QRect& area, QImage& into,
                                            const QPoint& at);

    X11Session session_;
    bool useShm_ = false;
    bool formatSupported_ = false;
    bool swapBytes_ = false; // the server writes big-endian pixels
    std::shared_ptr<SegmentPool> pool_;
};

// BGRX words as the X server writes them (little-endian 0x__RRGGBB) to opaque RGBA bytes.
void convertXPixelsToRGBA(const std::uint32_t* source, std::uint32_t* target, std::size_t count,
                          bool bigEndian);

} // namespace kp
