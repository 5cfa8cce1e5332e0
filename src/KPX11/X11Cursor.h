#pragma once
// The pointer as the X server draws it, read through XFixes, for captures that include it. The server
// leaves the sprite out of GetImage, so it is painted onto the shot afterwards.

#include "KPX11/X11Session.h"

#include <QImage>
#include <QPoint>

#include <optional>

namespace kp {

struct CursorSprite {
    QImage image;   // premultiplied ARGB, in screen pixels
    QPoint topLeft; // root-window position of the image's top-left pixel (the pointer minus the hot spot)
};

// None when XFixes is missing or the pointer is hidden.
std::optional<CursorSprite> currentCursor(const X11Session& session);

// Paints the sprite over `shot`, whose top-left pixel is the root-window pixel `shotOrigin`.
void compositeCursor(QImage& shot, const QPoint& shotOrigin, const CursorSprite& sprite);

} // namespace kp
