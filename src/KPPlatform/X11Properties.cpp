/*
 * Reads window properties over xcb and turns them into typed values. A shared helper resolves the
 * name to an atom, makes the request and rejects a missing or wrongly typed property. The public
 * readers then check the format and copy the data out of the reply, as 32-bit values or as text.
 */
#include "KPPlatform/X11Properties.h"

namespace kp::X11Properties {

namespace {

// Properties longer than this are not something these readers are for (client lists of a few thousand
// windows fit many times over).
constexpr std::uint32_t maxLongs = 1 << 20;

XReply<xcb_get_property_reply_t> getProperty(const X11Session& session, xcb_window_t window,
                                             std::string_view property, xcb_atom_t type) {
    xcb_atom_t atom = session.atoms().atom(property);
    if (atom == XCB_ATOM_NONE) return nullptr;
    auto* c = session.connection();
    // The limit counts 32-bit units, so 1 << 20 allows 4 MiB, and a longer value arrives cut off.
    // The first 0 keeps the read from deleting the property.
    auto reply = fetchReply(c, xcb_get_property(c, 0, window, atom, type, 0, maxLongs), xcb_get_property_reply);
    if (!reply) return nullptr;
    if ((*reply)->type == XCB_ATOM_NONE) return nullptr;
    // On a type mismatch the server sends the real type but no data, so without this check the
    // property would look empty.
    if (type != XCB_GET_PROPERTY_TYPE_ANY && (*reply)->type != type) return nullptr;
    return std::move(*reply);
}

} // namespace

std::optional<std::vector<std::uint32_t>> readUInt32s(const X11Session& session, xcb_window_t window,
                                                      std::string_view property, xcb_atom_t type) {
    auto reply = getProperty(session, window, property, type);
    if (!reply || reply->format != 32) return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 3 values. An empty property yields an empty vector,
    // not none.
    auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

std::optional<std::uint32_t> readCardinal(const X11Session& session, xcb_window_t window, std::string_view property) {
    auto values = readUInt32s(session, window, property, XCB_ATOM_CARDINAL);
    // An existing but empty property becomes none here, since front() needs an element.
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
    auto reply = getProperty(session, window, property, session.atoms().atom("UTF8_STRING"));
    if (!reply || reply->format != 8) return std::nullopt;
    // The value has no terminating zero, so its length must be passed.
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

std::optional<QString> readLatin1(const X11Session& session, xcb_window_t window, std::string_view property) {
    // Accepts whatever type the property has; format 8 is the only filter.
    auto reply = getProperty(session, window, property, XCB_GET_PROPERTY_TYPE_ANY);
    if (!reply || reply->format != 8) return std::nullopt;
    return QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()));
}

} // namespace kp::X11Properties
