#pragma once
// Typed readers of window properties. Each returns none when the property is missing, has another type or
// format, or the window is gone; the caller decides what a missing property means.

#include "KPX11/X11Session.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kp::X11Properties {

// A GetProperty request sent at construction and answered on demand, so that the requests for many windows
// and properties share one round trip. Each answer can be taken once; an untaken reply is discarded.
class Request final {
public:
    // `type` XCB_GET_PROPERTY_TYPE_ANY accepts any type; otherwise a property of another type reads as none.
    Request(const X11Session& session, xcb_window_t window, std::string_view property, xcb_atom_t type);
    ~Request();
    Request(Request&& other) noexcept;
    Request& operator=(Request&&) = delete;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Format-32 values.
    std::optional<std::vector<std::uint32_t>> uint32s();
    // Format-8 text, decoded as UTF-8 or as Latin-1.
    std::optional<QString> utf8();
    std::optional<QString> latin1();

private:
    XReply<xcb_get_property_reply_t> take();

    xcb_connection_t* connection_;
    xcb_atom_t type_;
    std::optional<xcb_get_property_cookie_t> cookie_; // none once taken, or when the atom does not exist
};

// Format-32 values of the given type (CARDINAL, WINDOW, ATOM...).
std::optional<std::vector<std::uint32_t>> readUInt32s(const X11Session& session, xcb_window_t window,
                                                      std::string_view property, xcb_atom_t type);
std::optional<std::uint32_t> readCardinal(const X11Session& session, xcb_window_t window,
                                          std::string_view property);
std::optional<std::vector<xcb_window_t>> readWindows(const X11Session& session, xcb_window_t window,
                                                     std::string_view property);
std::optional<std::vector<xcb_atom_t>> readAtoms(const X11Session& session, xcb_window_t window,
                                                 std::string_view property);
// UTF8_STRING properties (_NET_WM_NAME).
std::optional<QString> readUtf8(const X11Session& session, xcb_window_t window, std::string_view property);
// STRING (Latin-1) properties such as WM_NAME; COMPOUND_TEXT is read as Latin-1 too, which is right
// for the ASCII titles that carry it in practice.
std::optional<QString> readLatin1(const X11Session& session, xcb_window_t window, std::string_view property);

} // namespace kp::X11Properties
