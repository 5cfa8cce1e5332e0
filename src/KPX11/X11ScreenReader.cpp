#include "KPX11/X11ScreenReader.h"

#include "KPX11/X11Properties.h"

#include "KPImaging/GrayConversion.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/shm.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kp {

namespace {

// Bytes per GetImage request. Replies come back as the server finishes each band, so band k is converted
// while the server still copies later ones, and what is left after the last reply is one band's work.
// Each reply wakes us, which costs most after a pause (a scrolling capture's reads each follow one):
// 2 MB bands read a 4K frame faster than 1 MB bands there, and a band is passed over only once, so it
// need not fit a core's cache.
constexpr int bandBytes = 2 << 20;

} // namespace

namespace {

// Output bytes R, G, B, 255 read as a little-endian word are 0xFFBBGGRR. Big-endian servers send the bytes
// __ RR GG BB instead. Both loops vectorise; separate in-place and copying forms keep the compiler from
// falling back to scalar code when it cannot rule out overlap.
// Shifts and masks rather than a byte swap: baseline x86-64 has no vector byte shuffle, but these vectorise.
inline std::uint32_t fromLittle(std::uint32_t w) {
    return ((w >> 16) & 0xffu) | (w & 0xff00u) | ((w & 0xffu) << 16) | 0xff000000u;
}
inline std::uint32_t fromBig(std::uint32_t w) {
    return (w >> 8) | 0xff000000u;
}

#if defined(__x86_64__) || defined(__i386__)
#define KP_HAVE_AVX2_PATH 1
// One byte shuffle per eight pixels. The plain loops below are bound by their shifts and masks and run at
// half the speed of the server's own copy.
__attribute__((target("avx2"))) void convertAVX2(const std::uint32_t* source, std::uint32_t* target,
                                                 std::size_t count, bool bigEndian) {
    const __m256i little = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0,
                                            -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    const __m256i big = _mm256_setr_epi8(1, 2, 3, -1, 5, 6, 7, -1, 9, 10, 11, -1, 13, 14, 15, -1, 1, 2, 3, -1,
                                         5, 6, 7, -1, 9, 10, 11, -1, 13, 14, 15, -1);
    const __m256i order = bigEndian ? big : little;
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, order), alpha));
    }
    for (; i < count; ++i)
        target[i] = bigEndian ? fromBig(source[i]) : fromLittle(source[i]);
}

bool hasAVX2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void convertInPlace(std::uint32_t* words, std::size_t count, bool bigEndian) {
#ifdef KP_HAVE_AVX2_PATH
    if (hasAVX2()) return convertAVX2(words, words, count, bigEndian);
#endif
    if (!bigEndian) {
        for (std::size_t i = 0; i < count; ++i)
            words[i] = fromLittle(words[i]);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            words[i] = fromBig(words[i]);
    }
}

} // namespace

void convertXPixelsToRGBA(const std::uint32_t* __restrict source, std::uint32_t* __restrict target,
                          std::size_t count, bool bigEndian) {
#ifdef KP_HAVE_AVX2_PATH
    if (hasAVX2()) return convertAVX2(source, target, count, bigEndian);
#endif
    if (!bigEndian) {
        for (std::size_t i = 0; i < count; ++i)
            target[i] = fromLittle(source[i]);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            target[i] = fromBig(source[i]);
    }
}

// Shots that live in a segment, by the address of their pixels, with the pool that lent it. Images are
// released on any thread, so the registry has a lock of its own.
class LentSegments {
public:
    static LentSegments& instance() {
        static LentSegments lent;
        return lent;
    }
    void add(const void* pixels, const void* pool, xcb_shm_seg_t seg) {
        std::lock_guard lock(mutex_);
        byPixels_.insert_or_assign(pixels, Entry{pool, seg});
    }
    void remove(const void* pixels) {
        std::lock_guard lock(mutex_);
        byPixels_.erase(pixels);
    }
    // The pool's connection lets go of all its segments at once.
    void removeAllOf(const void* pool) {
        std::lock_guard lock(mutex_);
        std::erase_if(byPixels_, [pool](const auto& entry) { return entry.second.pool == pool; });
    }
    std::optional<xcb_shm_seg_t> find(const void* pixels) {
        std::lock_guard lock(mutex_);
        const auto it = byPixels_.find(pixels);
        if (it == byPixels_.end()) return std::nullopt;
        return it->second.seg;
    }

private:
    struct Entry {
        const void* pool;
        xcb_shm_seg_t seg;
    };
    std::mutex mutex_;
    std::unordered_map<const void*, Entry> byPixels_;
};

struct X11ScreenReader::Segment {
    xcb_shm_seg_t seg = 0; // 0 once the server side is detached
    void* address = nullptr;
    std::size_t size = 0;

    ~Segment() {
        if (address) shmdt(address);
    }
};

// Owns every segment the reader made. Images hold theirs until released, possibly on another thread and
// possibly after the reader is gone; the pool outlives both through shared ownership.
//
// Segments beyond the two kept free go only once the reads have paused for a while. A scrolling capture
// holds three or four frames at times and none in between; dropping a segment the moment all are back
// made a fresh one for the next frames, and the first read into fresh shared memory costs the server and
// us a hundred times a warm one (every page faulted in on both sides). Idle, the pool keeps two, as before.
class X11ScreenReader::SegmentPool : public std::enable_shared_from_this<SegmentPool> {
public:
    explicit SegmentPool(xcb_connection_t* c) : connection_(c) {}

    ~SegmentPool() = default;

    std::unique_ptr<Segment> acquire(std::size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            lastAcquire_ = Clock::now();
            // Reuse a free segment that fits without wasting more than half of it.
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                if ((*it)->size >= bytes && (*it)->size / 2 <= bytes) {
                    auto segment = std::move(*it);
                    free_.erase(it);
                    return segment;
                }
            }
        }
        return create(bytes);
    }

    void release(std::unique_ptr<Segment> segment) {
        std::lock_guard lock(mutex_);
        if (!alive_) return; // the server side is already detached; the mapping goes with `segment`
        free_.push_back(std::move(segment));
        if (free_.size() > maxFree && !trimScheduled_) {
            trimScheduled_ = true;
            scheduleTrim(trimDelay);
        }
    }

    [[nodiscard]] std::size_t freeCount() {
        std::lock_guard lock(mutex_);
        return free_.size();
    }

    // The reader is going away: the server lets go of every segment, pooled or held by an image.
    void shutDown() {
        std::lock_guard lock(mutex_);
        LentSegments::instance().removeAllOf(this);
        alive_ = false;
        for (xcb_shm_seg_t seg : attached_)
            xcb_shm_detach(connection_, seg);
        attached_.clear();
        free_.clear();
        xcb_flush(connection_);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t maxFree = 2;
    static constexpr std::chrono::milliseconds trimDelay{1000};

    // Images may be released on any thread; the timer runs on the application's.
    void scheduleTrim(std::chrono::milliseconds delay) {
        auto* app = QCoreApplication::instance();
        if (!app) return trimNow();
        std::weak_ptr<SegmentPool> pool = weak_from_this();
        QMetaObject::invokeMethod(
            app,
            [pool, delay, app] {
                QTimer::singleShot(delay, app, [pool] {
                    if (auto alive = pool.lock()) alive->trim();
                });
            },
            Qt::QueuedConnection);
    }

    // Called with the mutex held.
    void trimNow() {
        while (free_.size() > maxFree) {
            detach(*free_.front());
            free_.erase(free_.begin());
        }
        trimScheduled_ = false;
    }

    void trim() {
        std::lock_guard lock(mutex_);
        if (!alive_) return;
        const auto quiet = Clock::now() - lastAcquire_;
        if (quiet < trimDelay) {
            scheduleTrim(std::chrono::ceil<std::chrono::milliseconds>(trimDelay - quiet));
            return;
        }
        trimNow();
        xcb_flush(connection_);
    }

    void detach(Segment& segment) {
        if (!segment.seg) return;
        xcb_shm_detach(connection_, segment.seg);
        attached_.erase(std::remove(attached_.begin(), attached_.end(), segment.seg), attached_.end());
        segment.seg = 0;
    }

    std::unique_ptr<Segment> create(std::size_t bytes) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return nullptr;
        auto segment = std::make_unique<Segment>();
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return nullptr;
        }
        segment->address = address;
        segment->size = bytes;
        // One call maps every page instead of one fault per page; page faults are dear on virtual machines.
        madvise(address, bytes, MADV_POPULATE_WRITE);
        const xcb_shm_seg_t seg = xcb_generate_id(connection_);
        auto attached = checkRequest(
            connection_, xcb_shm_attach_checked(connection_, seg, static_cast<std::uint32_t>(id), 0));
        // Marked for removal at once: the memory goes away with the last detach, even if we crash.
        shmctl(id, IPC_RMID, nullptr);
        if (!attached) return nullptr;
        segment->seg = seg;
        std::lock_guard lock(mutex_);
        if (!alive_) {
            xcb_shm_detach(connection_, seg);
            return nullptr;
        }
        attached_.push_back(seg);
        return segment;
    }

    xcb_connection_t* connection_;
    std::mutex mutex_;
    bool alive_ = true;
    bool trimScheduled_ = false;
    Clock::time_point lastAcquire_{};
    std::vector<std::unique_ptr<Segment>> free_;
    std::vector<xcb_shm_seg_t> attached_;
};

X11ScreenReader::X11ScreenReader(X11Session session, Transport transport) : session_(session) {
    formatSupported_ = session_.hasWordPixels(session_.screen()->root_visual, session_.screen()->root_depth);
    swapBytes_ = xcb_get_setup(session_.connection())->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    useShm_ = transport == Transport::automatic && session_.hasExtension(&xcb_shm_id);
    pool_ = std::make_shared<SegmentPool>(session_.connection());
}

X11ScreenReader::~X11ScreenReader() {
    pool_->shutDown();
}

std::size_t X11ScreenReader::freeSegments() const {
    return pool_->freeCount();
}

std::expected<QImage, ScreenReadError> X11ScreenReader::read(const QRect& rect, CaptureGrayRows* grayRows) {
    if (grayRows) {
        grayRows->rows = 0;
        grayRows->frame = QImage();
    }
    const QRect rootRect(0, 0, session_.screen()->width_in_pixels, session_.screen()->height_in_pixels);
    const QRect area = rect.intersected(rootRect);
    if (!area.isEmpty() && !formatSupported_) {
        return std::unexpected(ScreenReadError::unsupportedPixelFormat());
    }
    if (useShm_ && !area.isEmpty() && area == rect) {
        auto shot = readShmInPlace(area, grayRows);
        if (shot) return std::move(*shot);
        if (grayRows) grayRows->rows = 0; // what was filled belongs to the failed read
        if (shot.error().isConnectionLost())
            return std::unexpected(ScreenReadError::serverFailed(shot.error()));
        // A server that cannot reach our memory (another host, another IPC namespace) still answers GetImage.
        useShm_ = false;
    }

    QImage image(rect.size(), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() && !rect.isEmpty()) return std::unexpected(ScreenReadError::outOfMemory());
    if (area != rect) image.fill(Qt::transparent);
    if (area.isEmpty()) return image;
    const QPoint at = area.topLeft() - rect.topLeft();
    if (useShm_) {
        auto done = readShm(area, image, at);
        if (done) return image;
        if (done.error().isConnectionLost())
            return std::unexpected(ScreenReadError::serverFailed(done.error()));
        useShm_ = false;
    }
    auto done = readPlain(area, image, at);
    if (!done) return std::unexpected(ScreenReadError::serverFailed(done.error()));
    return image;
}

namespace {

struct Band {
    int y;
    int rows;
};

std::vector<Band> bandsOf(const QRect& area) {
    const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
    const int bandRows = std::max(1, static_cast<int>(bandBytes / rowBytes));
    std::vector<Band> bands;
    for (int y = 0; y < area.height(); y += bandRows)
        bands.push_back({y, std::min(bandRows, area.height() - y)});
    return bands;
}

} // namespace

// Waits for every band's reply in order and hands each good one to `use` until one fails. Every reply is
// collected, even after a failure, so none is left queued on Qt's connection.
template <class Cookie, class Reply, class Use>
static std::expected<void, X11Error>
collectBands(xcb_connection_t* c, const std::vector<Band>& bands, const std::vector<Cookie>& cookies,
             Reply* (*replyFn)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Use&& use) {
    std::expected<void, X11Error> result;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        auto reply = fetchReply(c, cookies[i], replyFn);
        if (!result) continue;
        if (!reply)
            result = std::unexpected(reply.error());
        else
            result = use(bands[i], **reply);
    }
    return result;
}

// Sends one ShmGetImage per band, each to its own offset of `segment`, and calls `convert` for each band as
// its reply arrives, while the server fills the next. Every reply is collected, even after a failure, so
// none is left queued on Qt's connection.
template <class Convert>
static std::expected<void, X11Error> readBands(const X11Session& session, const QRect& area,
                                               xcb_shm_seg_t seg, Convert&& convert) {
    auto* c = session.connection();
    const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
    const auto bands = bandsOf(area);
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    cookies.reserve(bands.size());
    for (const Band& band : bands) {
        cookies.push_back(xcb_shm_get_image(
            c, session.root(), static_cast<std::int16_t>(area.x()),
            static_cast<std::int16_t>(area.y() + band.y), static_cast<std::uint16_t>(area.width()),
            static_cast<std::uint16_t>(band.rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg,
            static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(band.y))));
    }
    xcb_flush(c);
    return collectBands(
        c, bands, cookies, xcb_shm_get_image_reply,
        [&](const Band& band, const xcb_shm_get_image_reply_t&) -> std::expected<void, X11Error> {
            convert(band);
            return {};
        });
}

std::expected<QImage, X11Error> X11ScreenReader::readShmInPlace(const QRect& area,
                                                                CaptureGrayRows* grayRows) {
    const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
    auto segment = pool_->acquire(rowBytes * static_cast<std::size_t>(area.height()));
    if (!segment) return std::unexpected(X11Error{XCB_ACCESS});
    auto* base = static_cast<std::uint8_t*>(segment->address);
    const auto width = static_cast<std::size_t>(area.width());
    if (grayRows) {
        grayRows->width = area.width();
        // A buffer kept from a frame of this size already has it; resizing then costs nothing.
        grayRows->pixels.resize(width * static_cast<std::size_t>(area.height()));
    }
    // Bytes B, G, R, pad in memory: the gray levels come out of the same pass as the conversion, or, for a
    // consumer that takes the server's order, the conversion is left out.
    const bool bgrx = !swapBytes_ && std::endian::native == std::endian::little;
    const bool keepOrder = bgrx && grayRows && grayRows->serverOrder;
    auto done = readBands(session_, area, segment->seg, [&](const Band& band) {
        auto* bytes = base + rowBytes * static_cast<std::size_t>(band.y);
        const std::size_t count = width * static_cast<std::size_t>(band.rows);
        if (!grayRows) {
            convertInPlace(reinterpret_cast<std::uint32_t*>(bytes), count, swapBytes_);
            return;
        }
        std::uint8_t* gray = grayRows->pixels.data() + width * static_cast<std::size_t>(band.y);
        if (bgrx && !keepOrder) {
            GrayConversion::convertBGRXToRGBAWithGray(bytes, count, gray);
        } else {
            if (!keepOrder) convertInPlace(reinterpret_cast<std::uint32_t*>(bytes), count, swapBytes_);
            if (auto rows =
                    PixelView::make(bytes, area.width(), band.rows, static_cast<std::ptrdiff_t>(rowBytes),
                                    keepOrder ? PixelLayout::bgrx : PixelLayout::rgba))
                GrayConversion::convertRows(*rows, gray, 0, band.rows);
        }
        grayRows->rows = band.y + band.rows;
    });
    if (!done) {
        pool_->release(std::move(segment));
        return std::unexpected(done.error());
    }
    struct Holder {
        std::weak_ptr<SegmentPool> pool;
        std::unique_ptr<Segment> segment;
    };
    LentSegments::instance().add(base, pool_.get(), segment->seg);
    auto* holder = new Holder{pool_, std::move(segment)};
    QImage shot(
        base, area.width(), area.height(), static_cast<qsizetype>(rowBytes),
        keepOrder ? QImage::Format_RGB32 : QImage::Format_RGBA8888_Premultiplied,
        [](void* info) {
            std::unique_ptr<Holder> h(static_cast<Holder*>(info));
            LentSegments::instance().remove(h->segment->address);
            if (auto pool = h->pool.lock()) pool->release(std::move(h->segment));
        },
        holder);
    if (!keepOrder) return shot;
    grayRows->frame = std::move(shot);
    return QImage();
}

std::optional<xcb_shm_seg_t> X11ScreenReader::sharedSegmentOf(const QImage& shot) {
    if (shot.isNull()) return std::nullopt;
    return LentSegments::instance().find(shot.constBits());
}

std::expected<void, X11Error> X11ScreenReader::readShm(const QRect& area, QImage& into, const QPoint& at) {
    const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
    auto segment = pool_->acquire(rowBytes * static_cast<std::size_t>(area.height()));
    if (!segment) return std::unexpected(X11Error{XCB_ACCESS});
    const auto* base = static_cast<const std::uint8_t*>(segment->address);
    auto done = readBands(session_, area, segment->seg, [&](const Band& band) {
        for (int r = band.y; r < band.y + band.rows; ++r) {
            auto* target = reinterpret_cast<std::uint32_t*>(into.scanLine(at.y() + r)) + at.x();
            convertXPixelsToRGBA(
                reinterpret_cast<const std::uint32_t*>(base + rowBytes * static_cast<std::size_t>(r)), target,
                static_cast<std::size_t>(area.width()), swapBytes_);
        }
    });
    pool_->release(std::move(segment));
    return done;
}

std::expected<QImage, QString> X11ScreenReader::readWallpaper(const QRect& rect) {
    const auto pixmaps =
        X11Properties::readUInt32s(session_, session_.root(), "_XROOTPMAP_ID", XCB_ATOM_PIXMAP);
    if (!pixmaps || pixmaps->empty() || pixmaps->front() == 0)
        return std::unexpected(QStringLiteral("The desktop has no background picture."));
    if (!formatSupported_)
        return std::unexpected(QStringLiteral("The screen uses an unsupported pixel format."));
    const QRect rootRect(0, 0, session_.screen()->width_in_pixels, session_.screen()->height_in_pixels);
    const QRect area = rect.intersected(rootRect);
    QImage image(rect.size(), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::unexpected(QStringLiteral("There is not enough memory for the image."));
    image.fill(Qt::transparent);
    if (area.isEmpty()) return image;
    auto done = readPlain(pixmaps->front(), area, image, area.topLeft() - rect.topLeft());
    if (!done) return std::unexpected(done.error().message());
    return image;
}

std::expected<void, X11Error> X11ScreenReader::readPlain(const QRect& area, QImage& into, const QPoint& at) {
    return readPlain(session_.root(), area, into, at);
}

std::expected<void, X11Error> X11ScreenReader::readPlain(xcb_drawable_t drawable, const QRect& area,
                                                         QImage& into, const QPoint& at) {
    auto* c = session_.connection();
    const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
    const auto bands = bandsOf(area);
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const Band& band : bands) {
        cookies.push_back(xcb_get_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.x()),
            static_cast<std::int16_t>(area.y() + band.y), static_cast<std::uint16_t>(area.width()),
            static_cast<std::uint16_t>(band.rows), ~0u));
    }
    return collectBands(
        c, bands, cookies, xcb_get_image_reply,
        [&](const Band& band, const xcb_get_image_reply_t& reply) -> std::expected<void, X11Error> {
            const auto* data = xcb_get_image_data(&reply);
            const auto length = static_cast<std::size_t>(xcb_get_image_data_length(&reply));
            if (length < rowBytes * static_cast<std::size_t>(band.rows)) {
                return std::unexpected(X11Error{XCB_LENGTH});
            }
            for (int r = 0; r < band.rows; ++r) {
                auto* target = reinterpret_cast<std::uint32_t*>(into.scanLine(at.y() + band.y + r)) + at.x();
                convertXPixelsToRGBA(
                    reinterpret_cast<const std::uint32_t*>(data + rowBytes * static_cast<std::size_t>(r)),
                    target, static_cast<std::size_t>(area.width()), swapBytes_);
            }
            return {};
        });
}

} // namespace kp
