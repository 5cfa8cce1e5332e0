#pragma once
// A bare MIT-SHM GetImage of a rectangle of the root window into one segment attached once: the floor any
// capture on X11 pays, and what the benchmarks set the screen reads against.

#include "KPX11/X11Reply.h"
#include "KPX11/X11Session.h"

#include <QRect>

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdint>

namespace kp::bench {

class BareShmRead final {
public:
    // Room for `pixels` 32-bit pixels.
    BareShmRead(X11Session session, std::size_t pixels) : session_(session) {
        const int id = shmget(IPC_PRIVATE, pixels * 4, IPC_CREAT | 0600);
        if (id < 0) return;
        void* address = shmat(id, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1)) {
            address_ = address;
            auto* c = session_.connection();
            const xcb_shm_seg_t seg = xcb_generate_id(c);
            if (checkRequest(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0)))
                seg_ = seg;
        }
        shmctl(id, IPC_RMID, nullptr);
    }
    ~BareShmRead() {
        if (seg_) xcb_shm_detach(session_.connection(), seg_);
        if (address_) shmdt(address_);
    }
    BareShmRead(const BareShmRead&) = delete;
    BareShmRead& operator=(const BareShmRead&) = delete;

    [[nodiscard]] bool isAttached() const { return seg_ != 0; }
    // What the last read wrote, in the server's pixel order.
    [[nodiscard]] const void* pixels() const { return address_; }

    // One read of `area`, which fits the segment; false when the server refused it.
    bool read(const QRect& area) {
        auto* c = session_.connection();
        auto reply = fetchReply(c,
                                xcb_shm_get_image(c, session_.root(), static_cast<std::int16_t>(area.x()),
                                                  static_cast<std::int16_t>(area.y()),
                                                  static_cast<std::uint16_t>(area.width()),
                                                  static_cast<std::uint16_t>(area.height()), ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
                                xcb_shm_get_image_reply);
        return reply.has_value();
    }

private:
    X11Session session_;
    void* address_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
};

} // namespace kp::bench
