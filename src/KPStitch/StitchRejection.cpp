/*
 * Renders the reason held in the variant as text: message() has a sentence for each alternative,
 * and detail() adds the correlator's figures for a failed alignment, falling back on message()
 * otherwise.
 */
#include "KPStitch/StitchRejection.h"

#include <fmt/format.h>

namespace kp {

namespace {
// The using-declaration merges the lambdas' call operators into one overload set; without it, a
// call would be ambiguous between the bases.
template <class... F> struct Overloaded : F... { using F::operator()...; };
} // namespace

std::string StitchRejection::message() const {
    // There is no catch-all lambda, so a new alternative in Case won't compile until it gets one
    // here. All must return std::string, hence the explicit return types on the literals.
    return std::visit(
        Overloaded{
            [](const SizeChanged&) -> std::string { return "The window changed size during the capture."; },
            [](const UnreadableFrame&) -> std::string { return "A frame could not be read."; },
            [](const NoStartingFrame&) -> std::string { return "The capture has no starting frame."; },
            [](const LimitReached& e) {
                return fmt::format("The capture reached its limit of {} rows.", e.rows);
            },
            [](const NotAligned&) -> std::string {
                return "The page changed or moved too far between two frames, so the next part could not "
                       "be joined to the part before it.";
            },
            [](const CanvasFailed& e) { return e.error.message(); },
        },
        value_);
}

std::string StitchRejection::detail() const {
    // The score is printed only with a confidence, since without an alignment it is just the
    // default 0.0; a score of 0.876 reads "best 0.88".
    if (const auto* e = std::get_if<NotAligned>(&value_))
        return e->confidence ? fmt::format("no offset passed the pixel check (confidence {}, best {:.2f})",
                                           *e->confidence, e->score)
                             : std::string("no offset passed the pixel check (no usable signal)");
    return message();
}

} // namespace kp
