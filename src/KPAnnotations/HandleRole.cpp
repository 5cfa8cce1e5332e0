/*
 * Reads and hashes the variant inside a handle role. Each accessor yields a value only when the
 * role holds the matching alternative, so callers test the kind and fetch the payload in one step.
 * Corners are hashed through their text from rawValue, so changing those strings changes the
 * hashes.
 */
#include "KPAnnotations/HandleRole.h"

#include <string_view>

namespace kp {

std::optional<HandleRole::Corner> HandleRole::asCorner() const {
    if (const auto* c = std::get_if<Corner>(&value_)) return *c;
    return std::nullopt;
}

// Testing the result as a condition only says that the role is an endpoint; endpoint(false) gives
// an optional that holds false, so the end must be read by dereferencing it.
std::optional<bool> HandleRole::asEndpoint() const {
    if (const auto* e = std::get_if<Endpoint>(&value_)) return e->isStart;
    return std::nullopt;
}

std::optional<int> HandleRole::asVertex() const {
    if (const auto* v = std::get_if<Vertex>(&value_)) return v->index;
    return std::nullopt;
}

std::string_view rawValue(HandleRole::Corner corner) {
    switch (corner) {
    case HandleRole::Corner::topLeft:
        return "topLeft";
    case HandleRole::Corner::topRight:
        return "topRight";
    case HandleRole::Corner::bottomLeft:
        return "bottomLeft";
    case HandleRole::Corner::bottomRight:
        return "bottomRight";
    }
    return {};
}

} // namespace kp

std::size_t std::hash<kp::HandleRole>::operator()(const kp::HandleRole& role) const noexcept {
    // The case's position first, then the payload (a corner by its raw text).
    std::size_t seed = role.value().index();
    auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    // Bend matches no branch and hashes to its index alone, 2. A new alternative with a payload
    // needs its own branch, or all its values share one hash.
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, kp::HandleRole::Corner>) {
                mix(std::hash<std::string_view>{}(kp::rawValue(payload)));
            } else if constexpr (std::is_same_v<T, kp::HandleRole::Endpoint>) {
                mix(std::hash<bool>{}(payload.isStart));
            } else if constexpr (std::is_same_v<T, kp::HandleRole::Vertex>) {
                mix(std::hash<int>{}(payload.index));
            }
        },
        role.value());
    return seed;
}
