#pragma once
// Small holders for xcb results: replies own their memory, and a failed request becomes an X11Error value
// instead of a null pointer the caller has to remember to check.

#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>

namespace kp {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// An xcb reply (or error, or anything else xcb hands out with malloc).
template <class T> using XReply = std::unique_ptr<T, FreeDeleter>;

// One refused X request, or a lost connection (errorCode 0).
struct X11Error {
    std::uint8_t errorCode = 0;
    std::uint8_t majorOpcode = 0;
    std::uint16_t minorOpcode = 0;
    std::uint32_t resourceID = 0;

    static X11Error connectionLost() { return {}; }
    static X11Error from(const xcb_generic_error_t& e);

    bool isConnectionLost() const { return errorCode == 0; }
    // "BadMatch", "BadWindow", ... or the number for extension errors.
    QString errorName() const;
    QString message() const;

    bool operator==(const X11Error&) const = default;
};

using X11Status = std::expected<void, X11Error>;

// Waits for the reply of `cookie`. The reply function is xcb's generated xcb_<request>_reply.
template <class Reply, class Cookie>
std::expected<XReply<Reply>, X11Error> fetchReply(xcb_connection_t* c, Cookie cookie,
                                                  Reply* (*replyFn)(xcb_connection_t*, Cookie,
                                                                    xcb_generic_error_t**)) {
    xcb_generic_error_t* rawError = nullptr;
    XReply<Reply> reply(replyFn(c, cookie, &rawError));
    XReply<xcb_generic_error_t> error(rawError);
    if (error) return std::unexpected(X11Error::from(*error));
    if (!reply) return std::unexpected(X11Error::connectionLost());
    return reply;
}

// For a request sent with its _checked variant: waits until the server has processed it.
X11Status checkRequest(xcb_connection_t* c, xcb_void_cookie_t cookie);

} // namespace kp
