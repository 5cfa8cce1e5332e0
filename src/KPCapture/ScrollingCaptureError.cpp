/*
 * Turns the reason a scrolling capture ended into the text shown to the user. message() visits the
 * stored variant and returns a fixed sentence, lets one of the three helpers choose the wording
 * from the case's fields, or passes on the message of the wrapped error. Nothing here changes any
 * state.
 */
#include "KPCapture/ScrollingCaptureError.h"

#include <type_traits>

namespace kp {

namespace {

// The missing window is tested first because both later branches dereference windowName; with no
// window, movedBackwardsOnly makes no difference. Only the last branch suggests scrolling by hand,
// and advisesScrollingByHand() in the header repeats these two conditions, so change them
// together.
QString pageText(const ScrollingCaptureError::PageDidNotScroll& e) {
    if (!e.windowName)
        return QStringLiteral(
            "No window was found under the region — pick an area inside the window you want "
            "to capture.");
    if (e.movedBackwardsOnly)
        return *e.windowName +
               QStringLiteral(" is already at the end of its content, so there is nothing below to "
                              "capture. Scroll back to where the capture should start and try again.");
    return *e.windowName +
           QStringLiteral(" did not respond to scrolling, in either direction, as a posted event or as "
                          "hardware input. Some windows cannot be scrolled this way; choose "
                          "\"I'll scroll it myself\" and scroll it by hand.");
}

QString unmatchedText(const ScrollingCaptureError::PageNotMatched& e) {
    // A missing name needs no branch here: a general phrase takes its place as the subject of the
    // sentence.
    return e.windowName.value_or(QStringLiteral("The window under the region")) +
           QStringLiteral(" moved when it was scrolled, but Kestrapix could not match what it showed before "
                          "with what it showed after. Some pages change too much as they move to be "
                          "followed this way; choose \"I'll scroll it myself\" and scroll it by hand.");
}

QString stallText(const ScrollingCaptureError::Stalled& e) {
    using Mode = ScrollingCaptureError::Stalled::Mode;
    if (!e.rejection) {
        return e.mode == Mode::manual
                   ? QStringLiteral(
                         "No scrolling was detected. Scroll the window while the capture is running.")
                   : QStringLiteral(
                         "Only the first screenful could be captured before the page stopped moving.");
    }
    const QString reason = QString::fromStdString(e.rejection->message());
    // Advice on pace is added only in manual mode, where the user does the scrolling. The literal
    // starts with a space because it is joined directly to the reason.
    return e.mode == Mode::manual ? reason + QStringLiteral(" Try scrolling more slowly, a little at a time.")
                                  : reason;
}

} // namespace

QString ScrollingCaptureError::message() const {
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PageDidNotScroll>) {
                return QStringLiteral("The page did not scroll. ") + pageText(e);
            } else if constexpr (std::is_same_v<E, PageNotMatched>) {
                return QStringLiteral("The page could not be followed. ") + unmatchedText(e);
            } else if constexpr (std::is_same_v<E, Stalled>) {
                return stallText(e);
            } else if constexpr (std::is_same_v<E, AccessibilityRequired>) {
                return QStringLiteral("Scrolling capture needs synthetic input so Kestrapix can scroll the "
                                      "window for you.");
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
                // CanvasFailed and WriteFailed end up here, as their messages need converting from
                // std::string, unlike CaptureFailed's. A new case without its own branch would
                // land here too, and compiles only if it has a fitting `error` member.
                return QString::fromStdString(e.error.message());
            }
        },
        value_);
}

} // namespace kp
