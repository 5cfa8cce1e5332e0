/*
 * Translates between atom names and atom numbers over one connection, remembering each direction
 * in a map of its own. atom() fills a miss through prefetch() and then looks again, while name()
 * asks the server itself and does not feed the other map. The mutex guards the maps and is not
 * held while a reply is awaited.
 */
#include "KPX11/X11Atoms.h"

#include "KPX11/X11Reply.h"

#include <utility>
#include <vector>

namespace kp {

xcb_atom_t AtomCache::atom(std::string_view name) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = atoms_.find(std::string(name)); it != atoms_.end()) return it->second;
    }
    // prefetch() takes the same non-recursive mutex, so the lock above must be released by now.
    prefetch({name});
    std::lock_guard lock(mutex_);
    auto it = atoms_.find(std::string(name));
    if (it == atoms_.end()) return XCB_ATOM_NONE;
    return it->second;
}

void AtomCache::prefetch(std::initializer_list<std::string_view> names) {
    std::vector<std::pair<std::string, xcb_intern_atom_cookie_t>> pending;
    {
        std::lock_guard lock(mutex_);
        for (auto n : names) {
            if (atoms_.contains(std::string(n))) continue;
            pending.emplace_back(
                std::string(n),
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(n.size()), n.data()));
        }
    }
    // Replies are read only after every request is queued; waiting inside the first loop would
    // cost a round trip per name.
    for (auto& [n, cookie] : pending) {
        auto reply = fetchReply(connection_, cookie, xcb_intern_atom_reply);
        // A refused name is not cached: a later call asks again.
        if (!reply) continue;
        std::lock_guard lock(mutex_);
        atoms_[n] = (*reply)->atom;
    }
}

std::string AtomCache::name(xcb_atom_t atom) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = names_.find(atom); it != names_.end()) return it->second;
    }
    auto reply = fetchReply(connection_, xcb_get_atom_name(connection_, atom), xcb_get_atom_name_reply);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply->get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply->get())));
    // An atom never changes its name while the server runs.
    std::lock_guard lock(mutex_);
    names_.emplace(atom, name);
    return name;
}

} // namespace kp
