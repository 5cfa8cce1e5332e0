#include "KPStitch/StitchRejection.h"

#include <fmt/format.h>

namespace kp {

namespace {
template <class... F> struct Overloaded : F... { using F::operator()...; };
} // namespace

std::string StitchRejection::message() const {
    return std::visit(
        Overloaded{
            [](const SizeChanged&) -> std::string { return "The window changed size during the capture."; },
            [](const UnreadableFrame&) -> std::string { return "A frame could not be read."; },
            [](const NoStartingFrame&) -> std::string { return "The capture has no starting frame."; },
            [](const LimitReached& e) {
                return fmt::format("The capture reached its limit of {} rows.", e.rows);
            },
            [](const NotAligned& e) {
                const std::string signal =
                    e.confidence ? fmt::format("confidence {}, best {:.2f}", *e.confidence, e.score)
                                 : std::string("no usable signal");
                return fmt::format("Could not line this frame up with the previous one ({}).", signal);
            },
            [](const CanvasFailed& e) { return e.error.message(); },
        },
        value_);
}

} // namespace kp
