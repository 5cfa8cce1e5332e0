/*
 * Turns the stored case into the user's sentence by visiting the variant; an engine failure
 * appends its own reason.
 */
#include "KPRecognition/RecognitionError.h"

namespace kp {

namespace {
// Merges the lambdas' call operators into one visitor, so a variant case without a matching lambda
// fails to compile.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
} // namespace

std::string RecognitionError::message() const {
    return std::visit(
        Overloaded{
            [](const RegionTooLarge&) -> std::string {
                return "That area is too large to recognise. Select a smaller one.";
            },
            [](const Failed& f) -> std::string { return "Text recognition failed: " + f.reason; },
            [](const RegionEmpty&) -> std::string { return "That area looks empty."; },
            [](const NoTextFound&) -> std::string { return "No text found."; },
        },
        value_);
}

} // namespace kp
