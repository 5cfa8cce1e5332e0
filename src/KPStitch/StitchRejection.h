#pragma once

#include "KPStitch/StitchCanvas.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace kp {

// Why a session turned a frame away, each with the sentence the user sees.
class StitchRejection {
public:
    struct SizeChanged {
        bool operator==(const SizeChanged&) const = default;
    };
    struct UnreadableFrame {
        bool operator==(const UnreadableFrame&) const = default;
    };
    struct NoStartingFrame {
        bool operator==(const NoStartingFrame&) const = default;
    };
    struct LimitReached {
        std::int64_t rows; // the canvas's capacity
        bool operator==(const LimitReached&) const = default;
    };
    // No offset passed the pixel check; the correlator's best guess, when it had one.
    struct NotAligned {
        std::optional<std::string> confidence;
        double score = 0.0;
        bool operator==(const NotAligned&) const = default;
    };
    struct CanvasFailed {
        StitchCanvasError error;
        bool operator==(const CanvasFailed&) const = default;
    };

    using Case =
        std::variant<SizeChanged, UnreadableFrame, NoStartingFrame, LimitReached, NotAligned, CanvasFailed>;

    template <class T>
    requires std::is_constructible_v<Case, T> StitchRejection(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Case& value() const { return value_; }
    template <class T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(value_); }
    [[nodiscard]] std::string message() const;
    // What went wrong in the stitcher's terms, for diagnostic traces.
    [[nodiscard]] std::string detail() const;

    bool operator==(const StitchRejection&) const = default;

private:
    Case value_;
};

} // namespace kp
