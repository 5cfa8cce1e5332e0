#pragma once

#include "KPCapture/CaptureError.h"
#include "KPStitch/StitchCanvas.h"
#include "KPStitch/StitchRejection.h"
#include "KPStitch/StreamingPNGEncoder.h"

#include <QString>

#include <optional>
#include <variant>

namespace kp {

// Why a scrolling capture ended without a result, each with the message the user sees.
class ScrollingCaptureError {
public:
    // Neither direction nor way of posting input moved the page.
    struct PageDidNotScroll {
        std::optional<QString> windowName; // none: no window lies under the region
        bool movedBackwardsOnly = false;   // the page only moved up: it is already at its end
        bool operator==(const PageDidNotScroll&) const = default;
    };
    // The page moved, but what it showed after a try could not be matched with what it showed before:
    // neither the direction nor the distance is known.
    struct PageNotMatched {
        std::optional<QString> windowName; // none: no window lies under the region
        bool operator==(const PageNotMatched&) const = default;
    };
    // The page stopped moving before a second frame was stitched.
    struct Stalled {
        enum class Mode { automatic, manual };
        Mode mode = Mode::automatic;
        std::optional<StitchRejection> rejection; // none: no frame after the first was taken
        bool operator==(const Stalled&) const = default;
    };
    struct AccessibilityRequired {
        bool operator==(const AccessibilityRequired&) const = default;
    };
    struct RegionTooSmall {
        bool operator==(const RegionTooSmall&) const = default;
    };
    struct NoContentCaptured {
        bool operator==(const NoContentCaptured&) const = default;
    };
    // The errors of what the controller builds on, passed through with their own messages.
    struct CaptureFailed {
        CaptureError error;
        bool operator==(const CaptureFailed&) const = default;
    };
    struct CanvasFailed {
        StitchCanvasError error;
        bool operator==(const CanvasFailed&) const = default;
    };
    struct WriteFailed {
        PNGEncodingError error;
        bool operator==(const WriteFailed&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };

    using Case =
        std::variant<PageDidNotScroll, PageNotMatched, Stalled, AccessibilityRequired, RegionTooSmall,
                     NoContentCaptured, CaptureFailed, CanvasFailed, WriteFailed, Cancelled>;

    ScrollingCaptureError(Case value) : value_(std::move(value)) {}

    static ScrollingCaptureError pageDidNotScroll(std::optional<QString> windowName,
                                                  bool movedBackwardsOnly) {
        return Case(PageDidNotScroll{std::move(windowName), movedBackwardsOnly});
    }
    static ScrollingCaptureError pageNotMatched(std::optional<QString> windowName) {
        return Case(PageNotMatched{std::move(windowName)});
    }
    static ScrollingCaptureError stalled(Stalled::Mode mode,
                                         std::optional<StitchRejection> rejection = std::nullopt) {
        return Case(Stalled{mode, std::move(rejection)});
    }
    static ScrollingCaptureError accessibilityRequired() { return Case(AccessibilityRequired{}); }
    static ScrollingCaptureError regionTooSmall() { return Case(RegionTooSmall{}); }
    static ScrollingCaptureError noContentCaptured() { return Case(NoContentCaptured{}); }
    static ScrollingCaptureError captureFailed(CaptureError e) { return Case(CaptureFailed{std::move(e)}); }
    static ScrollingCaptureError canvasFailed(StitchCanvasError e) {
        return Case(CanvasFailed{std::move(e)});
    }
    static ScrollingCaptureError writeFailed(PNGEncodingError e) { return Case(WriteFailed{std::move(e)}); }
    static ScrollingCaptureError cancelled() { return Case(Cancelled{}); }

    const Case& value() const { return value_; }
    template <class T> bool is() const { return std::holds_alternative<T>(value_); }

    QString message() const;
    // Whether the message advises choosing to scroll by hand.
    [[nodiscard]] bool advisesScrollingByHand() const {
        if (is<PageNotMatched>()) return true;
        const auto* e = std::get_if<PageDidNotScroll>(&value_);
        return e && e->windowName && !e->movedBackwardsOnly;
    }

    bool operator==(const ScrollingCaptureError&) const = default;

private:
    Case value_;
};

} // namespace kp
