#pragma once

#include "KPBase/EnumCases.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

namespace kp {

// What a drag handle moves: a corner of a box body, an end of a two-point body, the bend of an
// arrow, or a vertex by index (which no body offers and every body ignores).
class HandleRole {
public:
    // Image coordinates run y downward, so "top" is the smaller y.
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
    struct Endpoint {
        bool isStart; // true: the start point, false: the end point
        friend bool operator==(Endpoint, Endpoint) = default;
    };
    struct Bend {
        friend bool operator==(Bend, Bend) = default;
    };
    struct Vertex {
        int index;
        friend bool operator==(Vertex, Vertex) = default;
    };
    using Value = std::variant<Corner, Endpoint, Bend, Vertex>;

    [[nodiscard]] static HandleRole corner(Corner c) { return HandleRole(c); }
    [[nodiscard]] static HandleRole endpoint(bool isStart) { return HandleRole(Endpoint{isStart}); }
    [[nodiscard]] static HandleRole bend() { return HandleRole(Bend{}); }
    [[nodiscard]] static HandleRole vertex(int index) { return HandleRole(Vertex{index}); }

    [[nodiscard]] const Value& value() const { return value_; }
    [[nodiscard]] std::optional<Corner> asCorner() const;
    // The payload of an endpoint role: true for the start point.
    [[nodiscard]] std::optional<bool> asEndpoint() const;
    [[nodiscard]] bool isBend() const { return std::holds_alternative<Bend>(value_); }
    [[nodiscard]] std::optional<int> asVertex() const;

    friend bool operator==(const HandleRole&, const HandleRole&) = default;

private:
    explicit HandleRole(Value v) : value_(v) {}
    Value value_;
};

template <> struct EnumCases<HandleRole::Corner> {
    static constexpr std::array all{HandleRole::Corner::topLeft, HandleRole::Corner::topRight,
                                    HandleRole::Corner::bottomLeft, HandleRole::Corner::bottomRight};
};

[[nodiscard]] std::string_view rawValue(HandleRole::Corner corner);

} // namespace kp

template <> struct std::hash<kp::HandleRole> {
    std::size_t operator()(const kp::HandleRole& role) const noexcept;
};
