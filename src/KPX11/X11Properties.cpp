/*
 * Reads window properties in two steps: building a request sends it, and one of its readers waits
 * for the reply, so a caller can send many before waiting once. The readers share one function
 * that uses up the cookie and checks the type, then check the item size themselves. The free
 * functions do both steps in one call.
 */
#include "KPX11/X11Properties.h"

#include <utility>

namespace kp::X11Properties {

namespace {

// Properties longer than this are not something these readers are for (client lists of a few thousand
// windows fit many times over).
constexpr std::uint32_t maxLongs = 1 << 20;

} // namespace

Request::Request(const X11Session& session, xcb_window_t window, std::string_view property, xcb_atom_t type)
    : connection_(session.connection()), type_(type) {
    // With no atom for the name nothing is sent, and the readers give none.
    const xcb_atom_t atom = session.atoms().atom(property);
    if (atom != XCB_ATOM_NONE) cookie_ = xcb_get_property(connection_, 0, window, atom, type, 0, maxLongs);
}

Request::~Request() {
    // A reply nobody collects would stay queued on the connection.
    if (cookie_) xcb_discard_reply(connection_, cookie_->sequence);
}

// Moving an optional does not empty its source, so the exchange does; otherwise the source's
// destructor would discard the reply this object is to read.
Request::Request(Request&& other) noexcept
    : connection_(other.connection_), type_(other.type_),
      cookie_(std::exchange(other.cookie_, std::nullopt)) {}

XReply<xcb_get_property_reply_t> Request::take() {
    if (!cookie_) return nullptr;
    // The cookie is cleared before the wait because a reply can be fetched only once; a second
    // read gives none.
    auto reply = fetchReply(connection_, *std::exchange(cookie_, std::nullopt), xcb_get_property_reply);
    if (!reply) return nullptr;
    // A property that is not set is no error in X: the reply comes with type none.
    if ((*reply)->type == XCB_ATOM_NONE) return nullptr;
    // On a type mismatch the server names the actual type and sends no value.
    if (type_ != XCB_GET_PROPERTY_TYPE_ANY && (*reply)->type != type_) return nullptr;
    return std::move(*reply);
}

std::optional<std::vector<std::uint32_t>> Request::uint32s() {
    auto reply = take();
    // A property that is set but empty gives an empty list, not none.
    if (!reply || reply->format != 32) return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes are 3 values. They are copied because the reply is freed on
    // return.
    auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

std::optional<QString> Request::utf8() {
    auto reply = take();
    if (!reply || reply->format != 8) return std::nullopt;
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

std::optional<QString> Request::latin1() {
    auto reply = take();
    if (!reply || reply->format != 8) return std::nullopt;
    return QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()));
}

std::optional<std::vector<std::uint32_t>> readUInt32s(const X11Session& session, xcb_window_t window,
                                                      std::string_view property, xcb_atom_t type) {
    return Request(session, window, property, type).uint32s();
}

std::optional<std::uint32_t> readCardinal(const X11Session& session, xcb_window_t window,
                                          std::string_view property) {
    auto values = readUInt32s(session, window, property, XCB_ATOM_CARDINAL);
    // A property that is missing and one that is empty look the same to the caller here.
    if (!values || values->empty()) return std::nullopt;
    return values->front();
}

std::optional<std::vector<xcb_window_t>> readWindows(const X11Session& session, xcb_window_t window,
                                                     std::string_view property) {
    return readUInt32s(session, window, property, XCB_ATOM_WINDOW);
}

std::optional<std::vector<xcb_atom_t>> readAtoms(const X11Session& session, xcb_window_t window,
                                                 std::string_view property) {
    return readUInt32s(session, window, property, XCB_ATOM_ATOM);
}

std::optional<QString> readUtf8(const X11Session& session, xcb_window_t window, std::string_view property) {
    return Request(session, window, property, session.atoms().atom("UTF8_STRING")).utf8();
}

// Accepts whatever type the property has, as long as its items are single bytes.
std::optional<QString> readLatin1(const X11Session& session, xcb_window_t window, std::string_view property) {
    return Request(session, window, property, XCB_GET_PROPERTY_TYPE_ANY).latin1();
}

} // namespace kp::X11Properties
