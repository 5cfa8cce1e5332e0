#include "KPCapture/ScrollingCaptureError.h"

namespace kp {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
} // namespace

QString ScrollingCaptureError::message() const {
    return std::visit(
        Overloaded{
            [](const PageDidNotScroll& e) { return QStringLiteral("The page did not scroll. ") + e.text; },
            [](const Stalled& e) { return e.text; },
            [](const AccessibilityRequired&) {
                return QStringLiteral(
                    "Scrolling capture needs Accessibility access so Kestrapix can scroll the window for you.");
            },
            [](const RegionTooSmall&) {
                return QStringLiteral(
                    "Choose a taller region — there is not enough overlap between frames to line them up.");
            },
            [](const NoContentCaptured&) { return QStringLiteral("Nothing was captured."); },
            [](const CaptureFailed& e) { return e.error.message(); },
            [](const CanvasFailed& e) { return QString::fromStdString(e.error.message()); },
            [](const WriteFailed& e) { return QString::fromStdString(e.error.message()); },
            [](const Cancelled&) { return QStringLiteral("The scrolling capture was cancelled."); },
        },
        value_);
}

} // namespace kp
