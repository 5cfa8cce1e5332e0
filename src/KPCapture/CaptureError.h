#pragma once

#include <QString>

#include <cstdint>
#include <variant>

namespace kp {

// The capture failures, each with the one message the user sees.
class CaptureError {
public:
    struct DisplayNotFound {
        std::uint32_t displayID;
        friend bool operator==(const DisplayNotFound&, const DisplayNotFound&) = default;
    };
    // The platform's own description of what went wrong.
    struct CaptureFailed {
        QString description;
        friend bool operator==(const CaptureFailed&, const CaptureFailed&) = default;
    };
    struct PermissionDenied {
        friend bool operator==(const PermissionDenied&, const PermissionDenied&) = default;
    };
    struct PermissionStale {
        friend bool operator==(const PermissionStale&, const PermissionStale&) = default;
    };
    struct NoDisplaysAvailable {
        friend bool operator==(const NoDisplaysAvailable&, const NoDisplaysAvailable&) = default;
    };
    struct WindowNotFound {
        friend bool operator==(const WindowNotFound&, const WindowNotFound&) = default;
    };
    struct EmptyRegion {
        friend bool operator==(const EmptyRegion&, const EmptyRegion&) = default;
    };
    // The user ended the capture in a dialog of the desktop's own: the capture ends with nothing to tell.
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };

    using Case = std::variant<DisplayNotFound, CaptureFailed, PermissionDenied, PermissionStale,
                              NoDisplaysAvailable, WindowNotFound, EmptyRegion, Cancelled>;

    CaptureError(Case value) : value_(std::move(value)) {}

    static CaptureError displayNotFound(std::uint32_t id) { return Case(DisplayNotFound{id}); }
    static CaptureError captureFailed(QString description) {
        return Case(CaptureFailed{std::move(description)});
    }
    static CaptureError permissionDenied() { return Case(PermissionDenied{}); }
    static CaptureError permissionStale() { return Case(PermissionStale{}); }
    static CaptureError noDisplaysAvailable() { return Case(NoDisplaysAvailable{}); }
    static CaptureError windowNotFound() { return Case(WindowNotFound{}); }
    static CaptureError emptyRegion() { return Case(EmptyRegion{}); }
    static CaptureError cancelled() { return Case(Cancelled{}); }

    const Case& value() const { return value_; }
    template <class T> bool is() const { return std::holds_alternative<T>(value_); }
    // permissionDenied or permissionStale: the shell answers these with the permission alert.
    bool isPermissionFailure() const { return is<PermissionDenied>() || is<PermissionStale>(); }

    QString message() const;

    friend bool operator==(const CaptureError&, const CaptureError&) = default;

private:
    Case value_;
};

} // namespace kp
