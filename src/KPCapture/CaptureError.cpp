/*
 * Turns a capture failure into the sentence shown to the user. The visitor has one lambda per
 * alternative of the error's variant, so an alternative added without a lambda here does not
 * compile.
 */
#include "KPCapture/CaptureError.h"

#include <fmt/format.h>

namespace kp {

namespace {
// Merges the lambdas' call operators into one overload set; without the using declaration, a call
// would be ambiguous between the bases.
template <class... F> struct Overloaded : F... { using F::operator()...; };
} // namespace

QString CaptureError::message() const {
    return std::visit(
        Overloaded{
            [](const DisplayNotFound& e) {
                // For displayID 7 this reads "Display 7 is no longer connected."
                return QString::fromStdString(fmt::format("Display {} is no longer connected.", e.displayID));
            },
            [](const CaptureFailed& e) { return QStringLiteral("Capture failed: ") + e.description; },
            [](const PermissionDenied&) {
                return QStringLiteral("Kestrapix needs permission to record the screen.");
            },
            [](const PermissionStale&) {
                return QStringLiteral("The X server lists Kestrapix as approved but is not honouring it. "
                                      "Quit every copy of Kestrapix, then relaunch.");
            },
            [](const NoDisplaysAvailable&) {
                return QStringLiteral("No displays are available to capture.");
            },
            [](const WindowNotFound&) { return QStringLiteral("Could not identify the window to capture."); },
            [](const EmptyRegion&) { return QStringLiteral("The selected region is empty."); },
            [](const Cancelled&) { return QStringLiteral("The capture was cancelled."); },
        },
        value_);
}

} // namespace kp
