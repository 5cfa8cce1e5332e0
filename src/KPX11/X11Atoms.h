#pragma once

#include <xcb/xcb.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kp {

// Interned atoms of one connection. Names are looked up once; XCB_ATOM_NONE when the server refuses.
class AtomCache final {
public:
    explicit AtomCache(xcb_connection_t* connection) : connection_(connection) {}
    AtomCache(const AtomCache&) = delete;
    AtomCache& operator=(const AtomCache&) = delete;

    xcb_atom_t atom(std::string_view name);
    // Interns several names in one round trip; later atom() calls for them need none.
    void prefetch(std::initializer_list<std::string_view> names);
    // The name of an atom the server knows (any atom, not only those interned here); empty when unknown.
    std::string name(xcb_atom_t atom);

private:
    xcb_connection_t* connection_;
    std::mutex mutex_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::unordered_map<xcb_atom_t, std::string> names_;
};

} // namespace kp
