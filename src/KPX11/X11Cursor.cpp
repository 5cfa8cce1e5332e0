/*
 * Fetches the current pointer image from the X server and paints it onto a finished shot.
 * currentCursor() places the sprite in root-window pixels, and compositeCursor() shifts it into
 * the shot's own.
 */
#include "KPX11/X11Cursor.h"

#include <QPainter>

#include <xcb/xfixes.h>

#include <cstring>

namespace kp {

std::optional<CursorSprite> currentCursor(const X11Session& session) {
    auto* c = session.connection();
    if (!session.hasExtension(&xcb_xfixes_id)) return std::nullopt;
    // The version must be announced once per connection before any other XFixes request.
    auto version = fetchReply(c, xcb_xfixes_query_version(c, 4, 0), xcb_xfixes_query_version_reply);
    if (!version || (*version)->major_version < 1) return std::nullopt;
    auto reply = fetchReply(c, xcb_xfixes_get_cursor_image(c), xcb_xfixes_get_cursor_image_reply);
    if (!reply) return std::nullopt;
    const auto* r = reply->get();
    if (r->width == 0 || r->height == 0) return std::nullopt;
    const auto count = static_cast<std::size_t>(r->width) * r->height;
    // The length counts 32-bit pixels. A reply shorter than its stated size is refused, or the
    // copy below would read past its end.
    if (static_cast<std::size_t>(xcb_xfixes_get_cursor_image_cursor_image_length(r)) < count)
        return std::nullopt;

    // XFixes hands out 32-bit premultiplied ARGB words, which is QImage's own premultiplied ARGB32 layout.
    QImage image(r->width, r->height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(r);
    for (int y = 0; y < r->height; ++y) {
        std::memcpy(image.scanLine(y), pixels + static_cast<std::size_t>(y) * r->width,
                    static_cast<std::size_t>(r->width) * 4);
    }
    // A pointer at (500, 300) with its hot spot at (4, 4) puts the sprite's corner at (496, 296).
    return CursorSprite{std::move(image), QPoint(r->x - r->xhot, r->y - r->yhot)};
}

void compositeCursor(QImage& shot, const QPoint& shotOrigin, const CursorSprite& sprite) {
    QPainter painter(&shot);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // In a shot starting at (400, 200) that corner lands at (96, 96); the painter clips whatever
    // falls outside the image.
    painter.drawImage(sprite.topLeft - shotOrigin, sprite.image);
}

} // namespace kp
