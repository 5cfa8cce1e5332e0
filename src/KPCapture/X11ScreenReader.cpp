/*
 * Reads a rectangle of the root window into an RGBA image. The constructor settles whether the
 * screen's pixel format can be converted and whether shared memory may be tried; read() clips the
 * rectangle to the root window, tries readShm and falls back to readPlain. Both send the requests
 * for all bands before waiting for the first reply, then convert band by band into the image. The
 * shared segment is kept between reads and replaced only when a larger one is needed, while a
 * failed shared read turns that path off for the rest of the reader's life.
 */
#include "KPCapture/X11ScreenReader.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace kp {

namespace {

// Rows per GetImage request. The server copies band k+1 while we convert band k, so the conversion hides
// behind the read; bands of about a megabyte keep both in cache-friendly pieces.
constexpr int bandBytes = 1 << 20;

const xcb_visualtype_t* rootVisual(const xcb_screen_t* screen) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) return v.data;
        }
    }
    return nullptr;
}

// Depth counts the meaningful bits, while this gives the bits a pixel takes up in an image: depth
// 24 is commonly stored in 32. An unlisted depth gives 0, which fails the constructor's test for
// 32.
int bitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    }
    return 0;
}

} // namespace

// The shifts assume a little-endian host; `bigEndian` describes the server's image order. The
// unused byte is dropped and alpha forced to 255: 0x00112233 swaps to 0x33221100, shifts to
// 0x00332211 and becomes 0xFF332211, which lies in memory as 11 22 33 FF.
void convertXPixelsToRGBA(const std::uint32_t* source, std::uint32_t* target, std::size_t count, bool bigEndian) {
    // Output bytes R, G, B, 255 read as a little-endian word are 0xFFBBGGRR.
    if (!bigEndian) {
        for (std::size_t i = 0; i < count; ++i) target[i] = (__builtin_bswap32(source[i]) >> 8) | 0xff000000u;
    } else {
        // Big-endian 0x__RRGGBB arrives as bytes __ RR GG BB.
        for (std::size_t i = 0; i < count; ++i) target[i] = (source[i] >> 8) | 0xff000000u;
    }
}

struct X11ScreenReader::Segment {
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t seg = 0;
    void* address = nullptr;
    std::size_t size = 0;

    // Each half is released only if it was obtained, so a segment that was mapped here but never
    // attached by the server cleans up correctly. The detach goes through `connection`, which must
    // therefore still be open.
    ~Segment() {
        if (seg) xcb_shm_detach(connection, seg);
        if (address) shmdt(address);
    }
};

X11ScreenReader::X11ScreenReader(X11Session session, Transport transport) : session_(session) {
    const auto* visual = rootVisual(session_.screen());
    const auto* setup = xcb_get_setup(session_.connection());
    const int bpp = bitsPerPixel(setup, session_.screen()->root_depth);
    // The conversion moves whole bytes and reads 32-bit words, so it holds only for these exact
    // masks and this pixel size. The result is kept as a flag, and read() reports it as an error.
    formatSupported_ = visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && bpp == 32 &&
                       visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
    swapBytes_ = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    useShm_ = transport == Transport::automatic && session_.hasExtension(&xcb_shm_id);
}

// Defined here, where Segment is a complete type, as destroying the owned segment requires.
X11ScreenReader::~X11ScreenReader() = default;

X11ScreenReader::Segment* X11ScreenReader::segmentFor(std::size_t bytes) {
    // A larger segment serves smaller reads as well. The old one is released before a new one is
    // made, so the two never exist side by side.
    if (segment_ && segment_->size >= bytes) return segment_.get();
    segment_.reset();
    auto* c = session_.connection();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    auto segment = std::make_unique<Segment>();
    segment->connection = c;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    segment->address = address;
    segment->size = bytes;
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    auto attached = checkRequest(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0));
    // Marked for removal at once: the memory goes away with the last detach, even if we crash.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) return nullptr;
    // Set only once the server has accepted the attach, so the destructor never detaches an id the
    // server does not know.
    segment->seg = seg;
    segment_ = std::move(segment);
    return segment_.get();
}

std::expected<QImage, QString> X11ScreenReader::read(const QRect& rect) {
    QImage image(rect.size(), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() && !rect.isEmpty()) return std::unexpected(QStringLiteral("There is not enough memory for the image."));
    const QRect rootRect(0, 0, session_.screen()->width_in_pixels, session_.screen()->height_in_pixels);
    const QRect area = rect.intersected(rootRect);
    // Parts beyond the root window stay transparent; a rectangle wholly outside it returns here
    // without asking the server and whatever the pixel format.
    if (area != rect) image.fill(Qt::transparent);
    if (area.isEmpty()) return image;
    if (!formatSupported_) {
        return std::unexpected(QStringLiteral("The screen uses a pixel format other than 32-bit true colour."));
    }
    // Where the clipped area starts inside the image: a rectangle at x -10 clips to x 0, so its
    // pixels go in from column 10.
    const QPoint at = area.topLeft() - rect.topLeft();

    if (useShm_) {
        auto done = readShm(area, image, at);
        if (done) return image;
        // A server that cannot reach our memory (another host, another IPC namespace) still answers GetImage.
        if (done.error().isConnectionLost()) return std::unexpected(done.error().message());
        // Later reads go straight to GetImage. Bands already converted do no harm, since readPlain
        // writes the whole area again.
        useShm_ = false;
        segment_.reset();
    }
    auto done = readPlain(area, image, at);
    if (!done) return std::unexpected(done.error().message());
    return image;
}

std::expected<void, X11Error> X11ScreenReader::readShm(const QRect& area, QImage& into, const QPoint& at) {
    auto* c = session_.connection();
    const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
    const int bandRows = std::max(1, static_cast<int>(bandBytes / rowBytes));
    // The segment holds the whole area, not one band, because the server may be writing later
    // bands while an earlier one is converted; each request gets its own byte offset.
    Segment* segment = segmentFor(rowBytes * static_cast<std::size_t>(area.height()));
    if (!segment) return std::unexpected(X11Error{XCB_ACCESS});

    std::vector<xcb_shm_get_image_cookie_t> cookies;
    for (int y = 0; y < area.height(); y += bandRows) {
        const int rows = std::min(bandRows, area.height() - y);
        cookies.push_back(xcb_shm_get_image(c, session_.root(), static_cast<std::int16_t>(area.x()),
                                            static_cast<std::int16_t>(area.y() + y),
                                            static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(rows),
                                            ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg,
                                            static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(y))));
    }
    xcb_flush(c);
    std::expected<void, X11Error> result;
    for (std::size_t band = 0; band < cookies.size(); ++band) {
        auto reply = fetchReply(c, cookies[band], xcb_shm_get_image_reply);
        // Every reply is collected, even after a failure, so none is left queued on Qt's connection.
        if (!reply) {
            if (result) result = std::unexpected(reply.error());
            continue;
        }
        if (!result) continue;
        // The band index gives back the rows requested above. An area 3840 pixels wide has 15360
        // bytes a row and so 68 rows a band; at 2160 rows, band 31 starts at row 2108 and has the
        // last 52.
        const int y0 = static_cast<int>(band) * bandRows;
        const int rows = std::min(bandRows, area.height() - y0);
        const auto* base = static_cast<const std::uint8_t*>(segment->address) + rowBytes * static_cast<std::size_t>(y0);
        for (int r = 0; r < rows; ++r) {
            auto* target = reinterpret_cast<std::uint32_t*>(into.scanLine(at.y() + y0 + r)) + at.x();
            convertXPixelsToRGBA(reinterpret_cast<const std::uint32_t*>(base + rowBytes * static_cast<std::size_t>(r)),
                                 target, static_cast<std::size_t>(area.width()), swapBytes_);
        }
    }
    return result;
}

std::expected<void, X11Error> X11ScreenReader::readPlain(const QRect& area, QImage& into, const QPoint& at) {
    auto* c = session_.connection();
    const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
    const int bandRows = std::max(1, static_cast<int>(bandBytes / rowBytes));
    std::vector<xcb_get_image_cookie_t> cookies;
    for (int y = 0; y < area.height(); y += bandRows) {
        const int rows = std::min(bandRows, area.height() - y);
        cookies.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, session_.root(),
                                        static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y() + y),
                                        static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(rows), ~0u));
    }
    std::expected<void, X11Error> result;
    for (std::size_t band = 0; band < cookies.size(); ++band) {
        auto reply = fetchReply(c, cookies[band], xcb_get_image_reply);
        if (!reply) {
            if (result) result = std::unexpected(reply.error());
            continue;
        }
        if (!result) continue;
        const int y0 = static_cast<int>(band) * bandRows;
        const int rows = std::min(bandRows, area.height() - y0);
        const auto* data = xcb_get_image_data(reply->get());
        const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply->get()));
        // Here the pixels come inside the reply, so its length is checked before the row loop
        // reads that many bytes from it.
        if (length < rowBytes * static_cast<std::size_t>(rows)) {
            result = std::unexpected(X11Error{XCB_LENGTH});
            continue;
        }
        for (int r = 0; r < rows; ++r) {
            auto* target = reinterpret_cast<std::uint32_t*>(into.scanLine(at.y() + y0 + r)) + at.x();
            convertXPixelsToRGBA(reinterpret_cast<const std::uint32_t*>(data + rowBytes * static_cast<std::size_t>(r)),
                                 target, static_cast<std::size_t>(area.width()), swapBytes_);
        }
    }
    return result;
}

} // namespace kp
