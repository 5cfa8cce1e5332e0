#include "KPCapture/ScrollingCaptureError.h"

#include <type_traits>

namespace kp {

QString ScrollingCaptureError::message() const {
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PageDidNotScroll>) {
                return QStringLiteral("The page did not scroll. ") + e.text;
            } else if constexpr (std::is_same_v<E, Stalled>) {
                return e.text;
            } else if constexpr (std::is_same_v<E, AccessibilityRequired>) {
                return QStringLiteral("Scrolling capture needs Accessibility access so Kestrapix can scroll "
                                      "the window for you.");
            } else if constexpr (std::is_same_v<E, RegionTooSmall>) {
                return QStringLiteral(
                    "Choose a taller region — there is not enough overlap between frames to line them up.");
            } else if constexpr (std::is_same_v<E, NoContentCaptured>) {
                return QStringLiteral("Nothing was captured.");
            } else if constexpr (std::is_same_v<E, CaptureFailed>) {
                return e.error.message();
            } else if constexpr (std::is_same_v<E, Cancelled>) {
                return QStringLiteral("The scrolling capture was cancelled.");
            } else { // the canvas's and the PNG writer's errors
                return QString::fromStdString(e.error.message());
            }
        },
        value_);
}

} // namespace kp
