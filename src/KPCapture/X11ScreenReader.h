#pragma once
// Reads pixels of the root window: through one MIT-SHM segment when the server shares memory with us,
// else with plain GetImage replies. The result is always RGBA, premultiplied, alpha 255 where the screen
// is; parts of the rectangle outside the root window are transparent.

#include "KPPlatform/X11Session.h"

#include <QImage>
#include <QString>
#include <QRect>

#include <cstddef>
#include <expected>
#include <memory>

namespace kp {

class X11ScreenReader final {
public:
    enum class Transport { automatic, plainGetImage };
    explicit X11ScreenReader(X11Session session, Transport transport = Transport::automatic);
    ~X11ScreenReader();
    X11ScreenReader(const X11ScreenReader&) = delete;
    X11ScreenReader& operator=(const X11ScreenReader&) = delete;

    // `rect` in root-window pixels.
    // Fails with the description of what went wrong, for the capture error shown to the user.
    std::expected<QImage, QString> read(const QRect& rect);

    bool usesSharedMemory() const { return useShm_; }
    // True when the root window's pixels are 32-bit TrueColor, the only layout the reader converts.
    bool supportsRootFormat() const { return formatSupported_; }

private:
    struct Segment;
    std::expected<void, X11Error> readShm(const QRect& area, QImage& into, const QPoint& at);
    std::expected<void, X11Error> readPlain(const QRect& area, QImage& into, const QPoint& at);
    Segment* segmentFor(std::size_t bytes);

    X11Session session_;
    bool useShm_ = false;
    bool formatSupported_ = false;
    bool swapBytes_ = false;  // the server writes big-endian pixels
    std::unique_ptr<Segment> segment_;
};

// BGRX words as the X server writes them (little-endian 0x__RRGGBB) to opaque RGBA bytes.
void convertXPixelsToRGBA(const std::uint32_t* source, std::uint32_t* target, std::size_t count, bool bigEndian);

} // namespace kp
