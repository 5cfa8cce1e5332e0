#pragma once
// What a window capture shows where the window's rectangle lies off every display, where the screen has
// no pixels of the window to give. The X server draws no shadows, so there is never one to trim.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

namespace kp {

struct WindowBackdrop {
    enum class Kind {
        asCaptured,  // whatever the screen read gave (transparent beyond the root window)
        transparent, // no pixels
        solid,       // one opaque colour
        wallpaper,   // the desktop's background picture behind the window, where one is set
    };
    Kind kind = Kind::asCaptured;
    QColor colour; // for solid

    friend bool operator==(const WindowBackdrop&, const WindowBackdrop&) = default;

    // Fills the pixels of `shot` (read at `origin` in root-window pixels) that lie outside every rectangle of
    // `visible`. `wallpaper` is the background picture over the same rectangle as the shot; without it the
    // wallpaper backdrop leaves the pixels as captured.
    void apply(QImage& shot, QPoint origin, const std::vector<QRect>& visible,
               const std::optional<QImage>& wallpaper = std::nullopt) const;
};

} // namespace kp
