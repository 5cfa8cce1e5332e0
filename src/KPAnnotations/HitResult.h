#pragma once

#include "KPAnnotations/HandleRole.h"

#include <optional>
#include <variant>

namespace kp {

// What a hit test found on one annotation: one of its handles, or the annotation itself. A hit test
// yields std::optional<HitResult>; no value is a miss.
class HitResult {
public:
    struct Body {
        friend bool operator==(Body, Body) = default;
    };

    [[nodiscard]] static HitResult handle(HandleRole role) { return HitResult(role); }
    [[nodiscard]] static HitResult body() { return HitResult(Body{}); }

    [[nodiscard]] bool isBody() const { return std::holds_alternative<Body>(value_); }
    [[nodiscard]] std::optional<HandleRole> handleRole() const {
        if (const auto* role = std::get_if<HandleRole>(&value_)) return *role;
        return std::nullopt;
    }

    friend bool operator==(const HitResult&, const HitResult&) = default;

private:
    explicit HitResult(std::variant<HandleRole, Body> v) : value_(v) {}
    std::variant<HandleRole, Body> value_;
};

} // namespace kp
