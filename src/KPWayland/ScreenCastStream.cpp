/*
 * Connects to one PipeWire node as a consumer of video and turns the buffers it sends into
 * QImages. open builds the loop, context, core and stream, each on top of the one before, and
 * starts the loop's thread last. On that thread paramChanged stores the negotiated format in
 * layout_, and process hands the newest buffer to read, which checks it and converts it through
 * frameFrom. The picture, its arrival time, the failure flag and the refusal count sit in Shared,
 * whose mutex both sides take. frameAfter is not woken by a new frame but looks at that state
 * every few milliseconds.
 */
#include "KPWayland/ScreenCastStream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <limits>

namespace kp {

namespace {

// Where red, green and blue sit in one 4-byte pixel of each layout a desktop may send. A screen is opaque:
// an alpha byte, where a layout has one, is not read.
struct ChannelOffsets {
    std::uint32_t format;
    // Byte positions from 0 to 3 in memory order, so reading them does not depend on the host's
    // byte order.
    int red, green, blue;
};
// enumFormat offers these rows in this order and offsetsOf accepts the same ones, so what is
// offered and what can be read stay in step. A row must describe 4-byte pixels with 8 bits a
// channel, as frameFrom steps 4 bytes at a time.
constexpr std::array<ChannelOffsets, 8> layouts{{
    {SPA_VIDEO_FORMAT_BGRx, 2, 1, 0},
    {SPA_VIDEO_FORMAT_BGRA, 2, 1, 0},
    {SPA_VIDEO_FORMAT_RGBx, 0, 1, 2},
    {SPA_VIDEO_FORMAT_RGBA, 0, 1, 2},
    {SPA_VIDEO_FORMAT_xRGB, 1, 2, 3},
    {SPA_VIDEO_FORMAT_ARGB, 1, 2, 3},
    {SPA_VIDEO_FORMAT_xBGR, 3, 2, 1},
    {SPA_VIDEO_FORMAT_ABGR, 3, 2, 1},
}};

// Null means the layout cannot be read: paramChanged then fails the stream, and frameFrom returns
// a null image.
const ChannelOffsets* offsetsOf(std::uint32_t format) {
    for (const ChannelOffsets& entry : layouts) {
        if (entry.format == format) return &entry;
    }
    return nullptr;
}

void initialisePipeWire() {
    static std::once_flag once;
    // pw_init must come before other PipeWire calls; call_once makes a second thread wait until
    // the first has finished it.
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// A MemFd buffer PipeWire left unmapped, mapped for one read.
class Mapping final {
public:
    Mapping(int fd, std::size_t length) : length_(length) {
        // Reading past the end of the file would kill the process: the sizes are the sender's word.
        struct stat file {};
        // The negative size is ruled out before the cast, which would turn it into a huge number
        // that passes.
        if (fstat(fd, &file) != 0 || file.st_size < 0 || static_cast<std::uint64_t>(file.st_size) < length)
            return;
        // mmap takes only page-aligned offsets, so the file is mapped from its start and the
        // caller adds its own offset: for mapoffset 100 and maxsize 8000, 8100 bytes are mapped
        // and the picture's memory begins at byte 100.
        void* at = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        if (at != MAP_FAILED) bytes_ = static_cast<unsigned char*>(at);
    }
    // The fd is left open, as it belongs to PipeWire's buffer, which comes round again.
    ~Mapping() {
        if (bytes_) munmap(bytes_, length_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const unsigned char* bytes() const { return bytes_; }

private:
    // Stays null when the size check or mmap failed; read then skips the buffer.
    unsigned char* bytes_ = nullptr;
    std::size_t length_;
};

// The formats offered, the preferred first; sizes and rates are the desktop's to choose.
const spa_pod* enumFormat(spa_pod_builder& builder) {
    spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                  maxSize = SPA_RECTANGLE(16384, 16384);
    // The minimum rate of 0/1 stands for a variable rate, which suits desktops that send frames
    // only on a change.
    spa_fraction defaultRate = SPA_FRACTION(60, 1), minRate = SPA_FRACTION(0, 1),
                 maxRate = SPA_FRACTION(1000, 1);
    spa_pod_frame frame;
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), 0);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice;
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    // The first value of an Enum choice is its default and the alternatives follow, so the front
    // layout is written twice on purpose.
    spa_pod_builder_id(&builder, layouts.front().format);
    for (const ChannelOffsets& entry : layouts)
        spa_pod_builder_id(&builder, entry.format);
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize), 0);
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate), 0);
    // The pod lies in the storage behind the builder, so the caller must keep that storage until
    // it has passed the pod on.
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
}

} // namespace

// PipeWire links the hooks into its own lists and keeps pointers to the event tables, so they must
// not move while the listeners are attached. The `data` of each callback is the owning
// ScreenCastStream.
struct ScreenCastStream::Hooks {
    spa_hook stream{};
    spa_hook core{};
    pw_stream_events streamEvents{};
    pw_core_events coreEvents{};

    static void paramChanged(void* data, std::uint32_t id, const spa_pod* param);
    static void process(void* data);
    static void stateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void coreError(void* data, std::uint32_t id, int seq, int res, const char* message);
};

ScreenCastStream::ScreenCastStream() : hooks_(std::make_unique<Hooks>()) {}

// Where a step fails, returning null destroys `cast`, and its destructor takes down just the parts
// that were made.
std::unique_ptr<ScreenCastStream> ScreenCastStream::open(int pipeWireFd, std::uint32_t node) {
    initialisePipeWire();
    std::unique_ptr<ScreenCastStream> cast(new ScreenCastStream());
    cast->loop_ = pw_thread_loop_new("kestrapix-cast", nullptr);
    if (!cast->loop_) {
        // No core owns the fd yet, so the early returns must close it themselves.
        if (pipeWireFd >= 0) ::close(pipeWireFd);
        return nullptr;
    }
    cast->context_ = pw_context_new(pw_thread_loop_get_loop(cast->loop_), nullptr, 0);
    if (!cast->context_) {
        if (pipeWireFd >= 0) ::close(pipeWireFd);
        return nullptr;
    }
    // From here the fd is the core's, closed with it even when the connection fails.
    cast->core_ = pipeWireFd >= 0 ? pw_context_connect_fd(cast->context_, pipeWireFd, nullptr, 0)
                                  : pw_context_connect(cast->context_, nullptr, 0);
    if (!cast->core_) return nullptr;

    Hooks& hooks = *cast->hooks_;
    hooks.coreEvents.version = PW_VERSION_CORE_EVENTS;
    hooks.coreEvents.error = &Hooks::coreError;
    // The raw pointer stays good after open returns: moving the unique_ptr does not move the
    // object.
    pw_core_add_listener(cast->core_, &hooks.core, &hooks.coreEvents, cast.get());

    cast->stream_ = pw_stream_new(cast->core_, "kestrapix-frames",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                    "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!cast->stream_) return nullptr;
    hooks.streamEvents.version = PW_VERSION_STREAM_EVENTS;
    hooks.streamEvents.param_changed = &Hooks::paramChanged;
    hooks.streamEvents.process = &Hooks::process;
    hooks.streamEvents.state_changed = &Hooks::stateChanged;
    pw_stream_add_listener(cast->stream_, &hooks.stream, &hooks.streamEvents, cast.get());

    std::array<std::uint8_t, 1024> space{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space.data(), static_cast<std::uint32_t>(space.size()));
    const spa_pod* params[] = {enumFormat(builder)};
    // Success only means that the request was accepted; later errors arrive through stateChanged.
    // MAP_BUFFERS lets PipeWire fill in plane.data where it can, and read maps the rest itself.
    const int connected = pw_stream_connect(
        cast->stream_, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (connected < 0) return nullptr;
    // Until this call no loop thread runs callbacks, which is why the setup above needs no loop
    // lock.
    if (pw_thread_loop_start(cast->loop_) < 0) return nullptr;
    return cast;
}

ScreenCastStream::~ScreenCastStream() {
    // Stopping joins the thread, so it must come first: no callback can then run there while the
    // rest is taken down in reverse order of creation. hooks_ and shared_ outlive this body. The
    // null checks serve an open that gave up halfway.
    if (loop_) pw_thread_loop_stop(loop_);
    if (stream_) pw_stream_destroy(stream_);
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
}

void ScreenCastStream::Hooks::paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* cast = static_cast<ScreenCastStream*>(data);
    // A null param withdraws the format; layout_ then keeps its last value.
    if (!param || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0 || !offsetsOf(info.format)) {
        cast->fail();
        return;
    }
    // Needs no lock, as read uses it on this same thread.
    cast->layout_ = {info.format, static_cast<int>(info.size.width), static_cast<int>(info.size.height)};

    // Shared memory only: a GPU buffer could not be read here.
    std::array<std::uint8_t, 1024> space{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space.data(), static_cast<std::uint32_t>(space.size()));
    // The data types form a mask with one bit per type number. One block is asked for because
    // these layouts have a single plane, and read looks at datas[0] only.
    const int dataTypes = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
    const spa_pod* params[] = {
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(dataTypes))),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header)))),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region)))),
    };
    // The header and crop metadata asked for here are what read looks up; it copes with buffers
    // that lack them.
    pw_stream_update_params(cast->stream_, params, 3);
}

void ScreenCastStream::Hooks::process(void* data) {
    auto* cast = static_cast<ScreenCastStream*>(data);
    // Only the newest buffer is read; older ones waiting behind it go back at once.
    pw_buffer* newest = nullptr;
    // With A, B and C waiting, A goes back when B is taken and B when C is, leaving C to read.
    // Each buffer must be queued again, or the pool would run dry and frames would stop.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(cast->stream_)) {
        if (newest) pw_stream_queue_buffer(cast->stream_, newest);
        newest = buffer;
    }
    if (!newest) return;
    cast->read(newest);
    pw_stream_queue_buffer(cast->stream_, newest);
}

void ScreenCastStream::Hooks::stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    // Unconnected counts as failure too, since nothing here connects the stream again.
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        static_cast<ScreenCastStream*>(data)->fail();
}

void ScreenCastStream::Hooks::coreError(void* data, std::uint32_t id, int, int, const char*) {
    // Errors on other ids concern single objects; one on the core concerns the connection itself.
    if (id == PW_ID_CORE) static_cast<ScreenCastStream*>(data)->fail();
}

void ScreenCastStream::fail() {
    const std::lock_guard lock(shared_->mutex);
    // Nothing resets this flag, but a frame already received stays readable.
    shared_->failed = true;
}

// The early returns leave `newest` and `received` alone, so a buffer without a picture does not
// pass for a fresh frame. Only a buffer that gets as far as the conversion can count as refused.
void ScreenCastStream::read(pw_buffer* buffer) {
    const spa_buffer* spa = buffer->buffer;
    if (!spa || spa->n_datas < 1 || !spa->datas[0].chunk) return;
    const spa_data& plane = spa->datas[0];
    const spa_chunk& chunk = *plane.chunk;
    // An empty chunk carries no picture (desktops send one when only the pointer moved).
    if (chunk.size == 0 || (chunk.flags & (SPA_CHUNK_FLAG_CORRUPTED | SPA_CHUNK_FLAG_EMPTY))) return;
    if (const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)));
        header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        return;

    // Declared at this level so that the mapping lasts until frameFrom has copied the pixels.
    std::optional<Mapping> mapping;
    const unsigned char* base = static_cast<const unsigned char*>(plane.data);
    if (!base && plane.type == SPA_DATA_MemFd && plane.fd >= 0) {
        mapping.emplace(static_cast<int>(plane.fd), std::size_t{plane.mapoffset} + plane.maxsize);
        if (mapping->bytes()) base = mapping->bytes() + plane.mapoffset;
    }
    if (!base) return;

    std::optional<QRect> crop;
    if (const auto* region = static_cast<const spa_meta_region*>(
            spa_buffer_find_meta_data(spa, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        region && spa_meta_region_is_valid(region)) {
        crop =
            QRect(region->region.position.x, region->region.position.y,
                  static_cast<int>(region->region.size.width), static_cast<int>(region->region.size.height));
    }
    // The chunk must lie inside the buffer before its own size is believed.
    const std::size_t offset = chunk.offset;
    const std::size_t size = chunk.size;
    QImage frame;
    // Subtracting avoids a sum that could wrap. With maxsize 8000, offset 1000 and size 7500, only
    // 7000 bytes remain, so the frame stays null and is counted as refused.
    if (offset <= plane.maxsize && size <= plane.maxsize - offset)
        frame = frameFrom(layout_, base + offset, size, chunk.stride, crop);
    // Locked only after the conversion, so that readers do not wait while pixels are copied.
    const std::lock_guard lock(shared_->mutex);
    if (frame.isNull()) {
        ++shared_->refused;
        return;
    }
    // Picture and time change under one lock, so newest never pairs a frame with another's time.
    // The time is that of arrival here, not of capture.
    shared_->newest = std::move(frame);
    shared_->received = Clock::now();
}

QImage ScreenCastStream::frameFrom(const Layout& layout, const unsigned char* bytes, std::size_t size,
                                   std::int64_t stride, std::optional<QRect> crop) {
    const ChannelOffsets* offsets = offsetsOf(layout.format);
    if (!offsets || !bytes || layout.width < 1 || layout.height < 1) return {};
    const std::int64_t rowBytes = std::int64_t{layout.width} * 4;
    if (stride == 0) stride = rowBytes;
    // This also turns away negative strides, which the unsigned casts below rely on.
    if (stride < rowBytes) return {};
    // A 1920 by 1080 frame with a stride of 7680 needs 8294400 bytes; padding counts for the last
    // row too.
    if (static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(layout.height) > size) return {};

    const QRect whole(0, 0, layout.width, layout.height);
    // The crop is clipped to the frame: 2000 by 1000 at the origin of a 1920 by 1080 frame gives
    // 1920 by 1000. One that lies wholly outside is ignored.
    QRect area = crop ? crop->intersected(whole) : whole;
    if (area.isEmpty()) area = whole;
    // The image owns its memory, so the buffer can go back to PipeWire once the loop is done.
    QImage frame(area.size(), QImage::Format_RGB32);
    if (frame.isNull()) return {};
    for (int y = 0; y < area.height(); ++y) {
        // For an area at (10, 5) and a stride of 7680, the first row starts at byte 5 * 7680 + 40
        // = 38440.
        const unsigned char* in = bytes + (area.y() + y) * stride + std::int64_t{area.x()} * 4;
        auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < area.width(); ++x, in += 4)
            out[x] = qRgb(in[offsets->red], in[offsets->green], in[offsets->blue]);
    }
    return frame;
}

Task<std::optional<QImage>> ScreenCastStream::frameAfter(Clock::time_point after,
                                                         std::chrono::milliseconds timeout) {
    // The stream may be destroyed while this coroutine sleeps, so from here on it touches this
    // copy and no member.
    const std::shared_ptr<Shared> shared = shared_;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        {
            // The inner scope releases the mutex before the co_await; held across it, it would
            // block PipeWire's thread.
            const std::lock_guard lock(shared->mutex);
            // Looked at before the failure flag and the deadline, so a zero timeout still gets one
            // look and a failed stream can still give its last frame. A default `after` accepts
            // any frame a running clock has stamped.
            if (!shared->newest.isNull() && shared->received > after) {
                // A named copy: GCC 12 moves from an object a co_return expression names through a pointer.
                QImage frame = shared->newest;
                co_return frame;
            }
            if (shared->failed) co_return std::nullopt;
        }
        if (Clock::now() >= deadline) co_return std::nullopt;
        // Frames come at the desktop's refresh rate at most: a few milliseconds late is no loss.
        auto sleeping = sleepFor(std::chrono::milliseconds(4));
        (void)co_await sleeping;
    }
}

std::optional<std::pair<QImage, ScreenCastStream::Clock::time_point>> ScreenCastStream::newest() const {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->newest.isNull()) return std::nullopt;
    // The copy shares its pixels with the stored image; read replaces that image and never writes
    // into it, so the copy stays as it is.
    return std::pair{shared_->newest, shared_->received};
}

bool ScreenCastStream::hasDelivered() const {
    const std::lock_guard lock(shared_->mutex);
    // Once true it stays true, as a refused buffer does not clear the picture.
    return !shared_->newest.isNull();
}

bool ScreenCastStream::hasFailed() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->failed;
}

std::uint64_t ScreenCastStream::refusedBuffers() const {
    const std::lock_guard lock(shared_->mutex);
    // Also includes chunks that reach past their buffer and images that could not be allocated,
    // but not empty or corrupted chunks.
    return shared_->refused;
}

} // namespace kp
