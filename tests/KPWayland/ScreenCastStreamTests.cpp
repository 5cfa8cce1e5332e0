// The stream reader against a real PipeWire daemon (the one scripts/wharness starts): a producer stream of
// the test's own sends frames of known pixels in the layouts desktops use, and what the reader hands back
// must be those pixels.
#include "KPWayland/ScreenCastStream.h"

#include <gtest/gtest.h>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <QThread>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace kp {
namespace {

using namespace std::chrono_literals;

// Unequal, so that a reader mixing up rows and columns gives a picture of another size.
constexpr int width = 7, height = 5;

// Red tells the column and green the row, so a shifted or skewed picture cannot match. The mask
// keeps blue in a byte: at (6, 4) it is 354 & 0xff = 98.
QRgb pixelAt(int x, int y) {
    return qRgb(x * 30 + 7, y * 40 + 3, (x * y * 11 + 90) & 0xff);
}

// Where red, green and blue go in each layout; the fourth byte is left 0, which a reader must not take
// for the pixel's opacity.
struct Layout {
    spa_video_format format;
    // Byte offsets within a pixel of four bytes, in memory order: BGRx has blue first, hence red
    // 2, green 1, blue 0.
    int red, green, blue;
};

// One frame as a producer lays it out: `stride` bytes a row, the padding filled with a marker.
std::vector<std::uint8_t> frameBytes(const Layout& layout, int stride) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * height, 0xee);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bytes.data() + y * stride + x * 4;
            const QRgb c = pixelAt(x, y);
            // Clears the marker from all four bytes, as the three lines below leave the fourth one
            // alone.
            p[0] = p[1] = p[2] = p[3] = 0;
            p[layout.red] = static_cast<std::uint8_t>(qRed(c));
            p[layout.green] = static_cast<std::uint8_t>(qGreen(c));
            p[layout.blue] = static_cast<std::uint8_t>(qBlue(c));
        }
    }
    return bytes;
}

// `area` is in the frame's coordinates and its corner becomes pixel (0, 0): for QRect(2, 1, 4, 3)
// that pixel is pixelAt(2, 1), or (67, 43, 112).
QImage expected(QRect area) {
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            image.setPixel(x, y, pixelAt(area.x() + x, area.y() + y));
    }
    return image;
}

// A video source of one fixed format, which drives its own graph: each `send` is one frame.
class Producer {
public:
    // The loop's thread starts last, so the setup before it needs no lock.
    Producer(Layout layout, int stride) : layout_(layout), stride_(stride) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-producer", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        core_ = pw_context_connect(context_, nullptr, 0);
        // Without a daemon there is no stream and the loop never starts; `node` then ends with
        // SPA_ID_INVALID, and the destructor skips what was not made.
        if (!core_) return;
        stream_ = pw_stream_new(core_, "test-screen",
                                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE,
                                                  "Video", PW_KEY_MEDIA_CATEGORY, "Capture", nullptr));
        events_.version = PW_VERSION_STREAM_EVENTS;
        events_.param_changed = &Producer::paramChanged;
        events_.process = &Producer::process;
        // PipeWire keeps pointers to the hook and the event table, so both are members and live as
        // long as the stream.
        pw_stream_add_listener(stream_, &hook_, &events_, this);
        // The format description is built inside this array, which must therefore last until
        // pw_stream_connect has read it.
        std::array<std::uint8_t, 1024> space{};
        spa_pod_builder builder =
            SPA_POD_BUILDER_INIT(space.data(), static_cast<std::uint32_t>(space.size()));
        spa_rectangle size = SPA_RECTANGLE(width, height);
        spa_fraction rate = SPA_FRACTION(30, 1);
        const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(layout.format), SPA_FORMAT_VIDEO_size,
            SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
        // As the driver, the stream runs a cycle when `send` triggers one, and not at the stated
        // rate. MAP_BUFFERS gives `process` a pointer to write through. Without the RT_PROCESS
        // flag, `process` is called under the loop's lock, which is what guards `pending_`.
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1);
        pw_thread_loop_start(loop_);
    }
    ~Producer() {
        // Stopped first, and without holding the lock, since stopping waits for the thread. After
        // that no callback can run while the objects go, each before the one it was made from.
        pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        if (core_) pw_core_disconnect(core_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }

    // The node a reader connects to, once the daemon has given it one.
    std::uint32_t node() {
        // Asks up to 200 times, 10 ms apart, so about two seconds in all. The lock is released
        // before each sleep, or the loop's thread could not take in the daemon's reply.
        for (int i = 0; i < 200; ++i) {
            pw_thread_loop_lock(loop_);
            const std::uint32_t id = stream_ ? pw_stream_get_node_id(stream_) : SPA_ID_INVALID;
            pw_thread_loop_unlock(loop_);
            if (id != SPA_ID_INVALID) return id;
            QThread::msleep(10);
        }
        return SPA_ID_INVALID;
    }

    // The next frame: `bytes` of which the chunk claims `chunkSize`, cut to `crop` if one is given.
    void send(std::vector<std::uint8_t> bytes, std::uint32_t chunkSize, std::optional<QRect> crop) {
        pw_thread_loop_lock(loop_);
        // Takes the place of a frame that `process` has not picked up yet.
        pending_ = {std::move(bytes), chunkSize, crop};
        pw_stream_trigger_process(stream_);
        pw_thread_loop_unlock(loop_);
    }

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        // Kept apart from the size of `bytes`, so that a test can have a buffer claim less than it
        // holds.
        std::uint32_t chunkSize = 0;
        std::optional<QRect> crop;
    };

    static void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Producer*>(data);
        // A null param means the format was cleared; buffers are described only once one is set.
        if (!param || id != SPA_PARAM_Format) return;
        std::array<std::uint8_t, 1024> space{};
        spa_pod_builder builder =
            SPA_POD_BUILDER_INIT(space.data(), static_cast<std::uint32_t>(space.size()));
        // Asks for four buffers, two to eight being acceptable, each a single block of `stride_`
        // times the height. The data type is a mask of bits, hence the shift. The second entry
        // asks for room for a crop beside each buffer, without which `process` finds no region to
        // fill.
        const spa_pod* params[] = {
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                SPA_PARAM_BUFFERS_size, SPA_POD_Int(self->stride_ * height), SPA_PARAM_BUFFERS_stride,
                SPA_POD_Int(self->stride_), SPA_PARAM_BUFFERS_dataType,
                SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd))),
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region)))),
        };
        pw_stream_update_params(self->stream_, params, 2);
    }

    static void process(void* data) {
        auto* self = static_cast<Producer*>(data);
        // A cycle can come with no frame waiting; no buffer is taken then, so none has to be given
        // back.
        if (!self->pending_) return;
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
        // With no free buffer the frame stays pending, for a later cycle or until the next `send`
        // replaces it.
        if (!buffer) return;
        spa_data& plane = buffer->buffer->datas[0];
        const Pending pending = std::move(*self->pending_);
        // Moving out of an optional leaves it engaged, so without the reset the next cycle would
        // send an emptied frame.
        self->pending_.reset();
        // A buffer without mapped memory still goes back to the stream, or the pool would shrink
        // by one; its frame is dropped.
        if (!plane.data) {
            pw_stream_queue_buffer(self->stream_, buffer);
            return;
        }
        std::memcpy(plane.data, pending.bytes.data(),
                    std::min<std::size_t>(pending.bytes.size(), plane.maxsize));
        plane.chunk->offset = 0;
        // The claimed size, not the copied one: all the bytes that fit are in the buffer even when
        // the chunk says fewer.
        plane.chunk->size = pending.chunkSize;
        plane.chunk->stride = self->stride_;
        plane.chunk->flags = 0;
        if (auto* region = static_cast<spa_meta_region*>(
                spa_buffer_find_meta_data(buffer->buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
            // Buffers are used again, so a region is written even without a crop: the default
            // QRect gives 0 by 0 at (0, 0), which wipes an earlier one and has the reader take the
            // whole frame.
            const QRect crop = pending.crop.value_or(QRect());
            region->region = SPA_REGION(crop.x(), crop.y(), static_cast<std::uint32_t>(crop.width()),
                                        static_cast<std::uint32_t>(crop.height()));
        }
        pw_stream_queue_buffer(self->stream_, buffer);
    }

    Layout layout_;
    int stride_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook hook_{};
    pw_stream_events events_{};
    std::optional<Pending> pending_;
};

// Sends the frame until the reader hands one back (the link between the two takes a moment to form).
std::optional<QImage> sendUntilRead(Producer& producer, ScreenCastStream& reader, const Layout& layout,
                                    int stride, std::uint32_t chunkSize, std::optional<QRect> crop,
                                    std::chrono::milliseconds patience) {
    // Taken before the first send, so that a frame the reader already held does not count as an
    // answer.
    const auto start = ScreenCastStream::Clock::now();
    const auto deadline = start + patience;
    while (ScreenCastStream::Clock::now() < deadline) {
        // Sent anew each round, as one sent before the link stands is lost. A round waits up to
        // 100 ms, so a patience of 5 s allows some fifty tries, and the last may run a little past
        // the deadline.
        producer.send(frameBytes(layout, stride), chunkSize, crop);
        if (auto frame = kp::waitFor(reader.frameAfter(start, 100ms))) return frame;
    }
    return std::nullopt;
}

struct Case {
    const char* name;
    Layout layout;
    int stride;
    // In frame coordinates; it may reach past the frame, and the reader is then expected to keep
    // the part inside.
    std::optional<QRect> crop;
};

TEST(ScreenCastStream, framesOfEachLayoutStrideAndCropAreReadPixelForPixel) {
    const Case cases[] = {
        {"BGRx, rows packed", {SPA_VIDEO_FORMAT_BGRx, 2, 1, 0}, width * 4, std::nullopt},
        {"RGBA, rows padded", {SPA_VIDEO_FORMAT_RGBA, 0, 1, 2}, width * 4 + 12, std::nullopt},
        {"xBGR, padded and cropped", {SPA_VIDEO_FORMAT_xBGR, 3, 2, 1}, width * 4 + 8, QRect(2, 1, 4, 3)},
        {"BGRA, a crop reaching past the frame",
         {SPA_VIDEO_FORMAT_BGRA, 2, 1, 0},
         width * 4,
         QRect(5, 3, 9, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own stream, since a producer offers a single format. The reader is
        // declared later and so is gone before its producer.
        Producer producer(c.layout, c.stride);
        const std::uint32_t node = producer.node();
        ASSERT_NE(node, SPA_ID_INVALID) << "no PipeWire daemon: run under scripts/wharness";
        const auto reader = ScreenCastStream::open(-1, node);
        ASSERT_TRUE(reader);
        const std::optional<QImage> frame = sendUntilRead(
            producer, *reader, c.layout, c.stride, static_cast<std::uint32_t>(c.stride * height), c.crop, 5s);
        ASSERT_TRUE(frame) << "no frame came";
        // The last case's QRect(5, 3, 9, 9) leaves QRect(5, 3, 2, 2) of the 7 by 5 frame.
        const QRect area =
            c.crop ? c.crop->intersected(QRect(0, 0, width, height)) : QRect(0, 0, width, height);
        EXPECT_EQ(*frame, expected(area));
        // A crop past the edge is trimmed, not counted as a refused buffer.
        EXPECT_EQ(reader->refusedBuffers(), 0u);
    }
}

TEST(ScreenCastStream, aBufferShorterThanItsRowsIsRefusedAndTheNextWholeOneIsRead) {
    const Layout layout{SPA_VIDEO_FORMAT_BGRx, 2, 1, 0};
    const int stride = width * 4 + 4;
    Producer producer(layout, stride);
    const auto reader = ScreenCastStream::open(-1, producer.node());
    ASSERT_TRUE(reader);
    // One byte short of the last row's padding: still too short by the stride's own count.
    const auto shortSize = static_cast<std::uint32_t>(stride * height - 1);
    // Uses up its full 1500 ms, as no frame may come. The count checked next shows that buffers
    // did arrive and were turned down; a link that never formed would also give no frame.
    EXPECT_FALSE(sendUntilRead(producer, *reader, layout, stride, shortSize, std::nullopt, 1500ms));
    EXPECT_GT(reader->refusedBuffers(), 0u);
    EXPECT_FALSE(reader->hasDelivered());

    // The same reader and link go on: a refusal does not end the stream.
    const std::optional<QImage> whole = sendUntilRead(
        producer, *reader, layout, stride, static_cast<std::uint32_t>(stride * height), std::nullopt, 5s);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, expected(QRect(0, 0, width, height)));
}

TEST(ScreenCastStream, aFrameHandedOutStaysTheNewestAndAWaitIsAnsweredOnlyByALaterOne) {
    const Layout layout{SPA_VIDEO_FORMAT_BGRx, 2, 1, 0};
    Producer producer(layout, width * 4);
    const auto reader = ScreenCastStream::open(-1, producer.node());
    ASSERT_TRUE(reader);
    ASSERT_TRUE(sendUntilRead(producer, *reader, layout, width * 4, width * 4 * height, std::nullopt, 5s));
    // A frame handed out stays the newest: a still screen sends no other.
    ASSERT_TRUE(reader->newest());
    EXPECT_EQ(reader->newest()->first, expected(QRect(0, 0, width, height)));
    // Frames sent while the link formed may still be on their way.
    QThread::msleep(300);
    (void)kp::waitFor(reader->frameAfter(ScreenCastStream::Clock::now(), 50ms));

    // The wait before this let stray frames arrive, so with nothing sent from here on, an answer
    // could only be an old frame.
    const auto after = ScreenCastStream::Clock::now();
    EXPECT_FALSE(kp::waitFor(reader->frameAfter(after, 200ms))) << "the frame from before was taken for new";
    // Sent until read: a producer with no free buffer at that moment drops its frame.
    EXPECT_TRUE(sendUntilRead(producer, *reader, layout, width * 4, width * 4 * height, std::nullopt, 5s));
}

TEST(ScreenCastStream, frameFromRefusesStridesTooNarrowForTheRowAndTooFewBytes) {
    // Zeros will do, since only the sizes decide: 7 * 4 * 5 = 140 bytes. Refused are a stride of
    // 24 for rows of 28 bytes, a negative stride, 139 bytes, and I420, which keeps its colours in
    // separate planes.
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * 4 * height, 0);
    const ScreenCastStream::Layout layout{SPA_VIDEO_FORMAT_BGRx, width, height};
    EXPECT_FALSE(ScreenCastStream::frameFrom(layout, bytes.data(), bytes.size(), width * 4, {}).isNull());
    EXPECT_TRUE(ScreenCastStream::frameFrom(layout, bytes.data(), bytes.size(), width * 4 - 4, {}).isNull());
    EXPECT_TRUE(ScreenCastStream::frameFrom(layout, bytes.data(), bytes.size(), -width * 4, {}).isNull());
    EXPECT_TRUE(ScreenCastStream::frameFrom(layout, bytes.data(), bytes.size() - 1, width * 4, {}).isNull());
    EXPECT_TRUE(ScreenCastStream::frameFrom({SPA_VIDEO_FORMAT_I420, width, height}, bytes.data(),
                                            bytes.size(), width * 4, {})
                    .isNull());
}

} // namespace
} // namespace kp
