#pragma once
// The frames of one screen-cast stream: a PipeWire video stream of one monitor, read on PipeWire's own
// thread and handed to the main thread as pictures of the monitor's pixels. Only buffers in shared memory
// are asked for, in the 32-bit RGB layouts desktops send; every buffer is checked against its stride and
// height before a pixel is read, as its sizes come from another process.

#include "KPPlatform/Task.h"

#include <QImage>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

struct pw_buffer;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_thread_loop;

namespace kp {

class ScreenCastStream final {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to `node` through `pipeWireFd`, the portal's remote (taken over, closed with the stream);
    // a negative fd connects to the user's own PipeWire daemon. Null when PipeWire cannot be reached.
    static std::unique_ptr<ScreenCastStream> open(int pipeWireFd, std::uint32_t node);
    ~ScreenCastStream();
    ScreenCastStream(const ScreenCastStream&) = delete;
    ScreenCastStream& operator=(const ScreenCastStream&) = delete;

    // The first frame received after `after`, once it comes; none when none came within `timeout`.
    Task<std::optional<QImage>> frameAfter(Clock::time_point after, std::chrono::milliseconds timeout);
    // The newest frame and when it came.
    std::optional<std::pair<QImage, Clock::time_point>> newest() const;
    // Whether any frame came yet, and whether the stream ended with an error.
    bool hasDelivered() const;
    bool hasFailed() const;
    // Buffers left unread because they were shorter than their stride and height say.
    std::uint64_t refusedBuffers() const;

    // How a buffer's bytes are laid out: the negotiated format and size, the chunk's stride.
    struct Layout {
        std::uint32_t format = 0; // an spa_video_format
        int width = 0;
        int height = 0;
    };
    // Reads one frame of `layout` out of `bytes` (`size` of them, rows `stride` apart), cut to `crop` where
    // one is given; null where the bytes are too few or the layout is not one of ours.
    static QImage frameFrom(const Layout& layout, const unsigned char* bytes, std::size_t size,
                            std::int64_t stride, std::optional<QRect> crop);

private:
    ScreenCastStream();
    // PipeWire's listeners, and the callbacks they call on its thread.
    struct Hooks;
    void read(pw_buffer* buffer);
    void fail();

    // What both threads see; a frame wait holds on to it, so that it outlives a stream closed meanwhile.
    struct Shared {
        std::mutex mutex;
        QImage newest;
        Clock::time_point received;
        bool failed = false;
        std::uint64_t refused = 0;
    };

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    std::unique_ptr<Hooks> hooks_;
    // Written on PipeWire's thread only.
    Layout layout_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace kp
