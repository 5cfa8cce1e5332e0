#include "KPX11/X11FirstFrame.h"

#include "KPX11/X11ScreenReader.h"

#include <xcb/render.h>
#include <xcb/shm.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kp {

namespace {

// What one connection's server offers, asked once.
struct Abilities {
    bool usable = false;
    xcb_render_pictformat_t shotFormat = XCB_NONE; // depth 24, the bytes R, G, B, unused: how shots are kept
    std::unordered_map<xcb_visualid_t, xcb_render_pictformat_t> visualFormats; // opaque ones
};

bool isShotLayout(const xcb_render_pictforminfo_t& f) {
    const auto& d = f.direct;
    return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 24 && d.red_shift == 0 && d.red_mask == 0xff &&
           d.green_shift == 8 && d.green_mask == 0xff && d.blue_shift == 16 && d.blue_mask == 0xff &&
           d.alpha_mask == 0;
}

Abilities ask(const X11Session& session) {
    Abilities abilities;
    xcb_connection_t* c = session.connection();
    if (xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return abilities;
    if (!session.hasExtension(&xcb_render_id) || !session.hasExtension(&xcb_shm_id)) return abilities;
    auto shm = fetchReply(c, xcb_shm_query_version(c), xcb_shm_query_version_reply);
    if (!shm || !(*shm)->shared_pixmaps || (*shm)->pixmap_format != XCB_IMAGE_FORMAT_Z_PIXMAP)
        return abilities;
    // Composite with a solid mask needs RENDER 0.10.
    auto version = fetchReply(c, xcb_render_query_version(c, 0, 11), xcb_render_query_version_reply);
    if (!version || ((*version)->major_version == 0 && (*version)->minor_version < 10)) return abilities;
    auto formats = fetchReply(c, xcb_render_query_pict_formats(c), xcb_render_query_pict_formats_reply);
    if (!formats) return abilities;
    // Only windows without an alpha channel: the dimmed shot is opaque there, as the toolkit paints it.
    std::unordered_map<xcb_render_pictformat_t, bool> opaque;
    for (auto f = xcb_render_query_pict_formats_formats_iterator(formats->get()); f.rem;
         xcb_render_pictforminfo_next(&f)) {
        if (isShotLayout(*f.data)) abilities.shotFormat = f.data->id;
        opaque[f.data->id] = f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->direct.alpha_mask == 0;
    }
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats->get()); s.rem;
         xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                 xcb_render_pictvisual_next(&v)) {
                if (opaque[v.data->format]) abilities.visualFormats.emplace(v.data->visual, v.data->format);
            }
        }
    }
    abilities.usable = abilities.shotFormat != XCB_NONE;
    return abilities;
}

const Abilities& abilitiesOf(const X11Session& session) {
    static std::mutex mutex;
    static std::unordered_map<xcb_connection_t*, Abilities> known;
    std::lock_guard lock(mutex);
    auto it = known.find(session.connection());
    if (it == known.end()) it = known.emplace(session.connection(), ask(session)).first;
    return it->second;
}

// Image data per request. The server reads a request into a buffer of its own; up to this size that is
// memory its allocator hands out again and again, larger requests each get fresh pages.
constexpr std::size_t putBytes = 96 * 1024;

// Requests whose failure nobody waits for: their errors are dropped here rather than reported to the
// toolkit's event loop as stray errors.
void unwatched(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_discard_reply(c, cookie.sequence);
}

} // namespace

bool X11FirstFrame::drawDimmed(const X11Session& session, xcb_window_t window, const QImage& shot,
                               int dimming) {
    // Rows without a gap from the segment's start: the pixmap over the segment assumes them.
    if (shot.format() != QImage::Format_RGBA8888_Premultiplied ||
        shot.bytesPerLine() != qsizetype{shot.width()} * 4)
        return false;
    if (shot.width() > 0xffff || shot.height() > 0xffff) return false;
    const auto seg = X11ScreenReader::sharedSegmentOf(shot);
    if (!seg) return false;
    const Abilities& abilities = abilitiesOf(session);
    if (!abilities.usable) return false;
    xcb_connection_t* c = session.connection();
    auto attributes = fetchReply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply);
    if (!attributes) return false;
    const auto windowFormat = abilities.visualFormats.find((*attributes)->visual);
    if (windowFormat == abilities.visualFormats.end()) return false;

    const auto width = static_cast<std::uint16_t>(shot.width());
    const auto height = static_cast<std::uint16_t>(shot.height());
    // The segment seen as a pixmap: the server reads the pixels where it wrote them.
    const xcb_pixmap_t pixels = xcb_generate_id(c);
    unwatched(c, xcb_shm_create_pixmap_checked(c, pixels, session.root(), width, height, 24, *seg, 0));
    const xcb_render_picture_t source = xcb_generate_id(c);
    unwatched(c, xcb_render_create_picture_checked(c, source, pixels, abilities.shotFormat, 0, nullptr));
    const xcb_render_picture_t target = xcb_generate_id(c);
    unwatched(c, xcb_render_create_picture_checked(c, target, window, windowFormat->second, 0, nullptr));
    // Black of opacity a over a pixel leaves it times (255 - a) / 255, rounded as the toolkit rounds it.
    const auto keep = static_cast<std::uint16_t>((255 - std::clamp(dimming, 0, 255)) * 257);
    const xcb_render_picture_t mask = xcb_generate_id(c);
    unwatched(c, xcb_render_create_solid_fill_checked(c, mask, xcb_render_color_t{0, 0, 0, keep}));
    unwatched(c, xcb_render_composite_checked(c, XCB_RENDER_PICT_OP_SRC, source, mask, target, 0, 0, 0, 0, 0,
                                              0, width, height));
    unwatched(c, xcb_render_free_picture_checked(c, mask));
    unwatched(c, xcb_render_free_picture_checked(c, target));
    unwatched(c, xcb_render_free_picture_checked(c, source));
    unwatched(c, xcb_free_pixmap_checked(c, pixels));
    xcb_flush(c);
    return true;
}

bool X11FirstFrame::put(const X11Session& session, xcb_window_t window, const QImage& frame) {
    if (frame.isNull() || frame.width() > 0x7fff || frame.height() > 0x7fff) return false;
    xcb_connection_t* c = session.connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    auto geometry = fetchReply(c, xcb_get_geometry(c, window), xcb_get_geometry_reply);
    auto attributes = fetchReply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply);
    if (!geometry || !attributes || (*geometry)->depth != 24) return false;
    if (!session.hasWordPixels((*attributes)->visual, 24)) return false;

    // 0xffRRGGBB words: the server's own layout.
    QImage words = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32 ||
                           frame.format() == QImage::Format_ARGB32_Premultiplied
                       ? frame
                       : frame.convertToFormat(QImage::Format_RGB32);
    const auto rowBytes = static_cast<std::size_t>(words.width()) * 4;
    // Rows that follow each other without a gap, so that a band is one run of memory.
    if (static_cast<std::size_t>(words.bytesPerLine()) != rowBytes) words = words.copy();
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, putBytes / rowBytes));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    unwatched(c, xcb_create_gc_checked(c, gc, window, 0, nullptr));
    for (int y = 0; y < words.height(); y += bandRows) {
        const int rows = std::min(bandRows, words.height() - y);
        const std::uint8_t* data = std::as_const(words).constScanLine(y);
        unwatched(c, xcb_put_image_checked(
                         c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<std::uint16_t>(words.width()),
                         static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 24,
                         static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)), data));
    }
    unwatched(c, xcb_free_gc_checked(c, gc));
    xcb_flush(c);
    return true;
}

} // namespace kp
