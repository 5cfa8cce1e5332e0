#pragma once

#include "KPX11/X11Reply.h"

#include <QString>

#include <variant>

namespace kp {

// Why the root window's pixels could not be read, each with the sentence the capture error shows.
class ScreenReadError {
public:
    // The root window's pixels are not 32-bit TrueColor, the one layout the reader converts.
    struct UnsupportedPixelFormat {
        bool operator==(const UnsupportedPixelFormat&) const = default;
    };
    struct OutOfMemory {
        bool operator==(const OutOfMemory&) const = default;
    };
    struct ServerFailed {
        X11Error error;
        bool operator==(const ServerFailed&) const = default;
    };

    using Case = std::variant<UnsupportedPixelFormat, OutOfMemory, ServerFailed>;

    ScreenReadError(Case value) : value_(value) {}

    static ScreenReadError unsupportedPixelFormat() { return Case(UnsupportedPixelFormat{}); }
    static ScreenReadError outOfMemory() { return Case(OutOfMemory{}); }
    static ScreenReadError serverFailed(X11Error error) { return Case(ServerFailed{error}); }

    [[nodiscard]] const Case& value() const { return value_; }
    template <class T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(value_); }
    [[nodiscard]] QString message() const;

    bool operator==(const ScreenReadError&) const = default;

private:
    Case value_;
};

} // namespace kp
