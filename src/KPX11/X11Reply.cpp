/*
 * Copies xcb's error structs into X11Error values, words them for messages, and blocks on checked
 * requests until their outcome is known.
 */
#include "KPX11/X11Reply.h"

#include <fmt/format.h>

#include <array>

namespace kp {

X11Error X11Error::from(const xcb_generic_error_t& e) {
    return X11Error{e.error_code, e.major_code, e.minor_code, e.resource_id};
}

QString X11Error::errorName() const {
    // Indexed by core protocol error code, so the order is fixed: 3 gives BadWindow, while 18 is
    // past the end and gives "error 18".
    static constexpr std::array<const char*, 18> coreNames{
        "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
    if (errorCode < coreNames.size()) return QString::fromLatin1(coreNames[errorCode]);
    return QString::fromStdString(fmt::format("error {}", errorCode));
}

QString X11Error::message() const {
    // Tested first because a lost connection has code 0, which errorName() would call "Success".
    if (isConnectionLost()) return QStringLiteral("The connection to the X server was lost.");
    return QString::fromStdString(fmt::format("The X server refused the request ({}, request {}.{}).",
                                              errorName().toStdString(), majorOpcode, minorOpcode));
}

X11Status checkRequest(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    XReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    if (error) return std::unexpected(X11Error::from(*error));
    // A null error means success or a broken connection; only this test tells them apart.
    if (xcb_connection_has_error(c)) return std::unexpected(X11Error::connectionLost());
    return {};
}

} // namespace kp
