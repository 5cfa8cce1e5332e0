// Finding out how the window under the area scrolls: which delivery moves it and which sign of the
// distance moves its page towards the end, and how far one wheel click moves it.

#include "KPCapture/ScrollingCaptureController.h"

#include "KPStitch/GrayFrame.h"
#include "KPStitch/OffsetSearch.h"
#include "KPStitch/RowActivity.h"
#include "KPStitch/RowDescriptors.h"
#include "KPStitch/StickyBandDetector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kp {

namespace {
// Events of one gesture are spread over this many posts where the platform scrolls by pixels.
constexpr std::int64_t gestureSteps = 6;
// A warp that moved the pointer far needs a moment before the window under it takes wheel input.
constexpr auto pointerSettle = std::chrono::milliseconds(80);
// The probe scroll moves the page by at least this many rows; smaller shifts are taken for jitter.
constexpr std::int64_t leastProbeMovement = 12;
// Single clicks the probe tries, one after another, to see how far one moves a page whose probe scroll
// showed no distance.
constexpr std::int64_t measuringClicks = 8;
// Offsets whose bucket means agree best, tried on the pixels in turn.
constexpr std::size_t checkedCandidates = 16;

// One direction of a probe scroll, checked on the pixels: the offset whose moving rows agree best on the
// bucket means, and what the full-resolution rows say about it.
struct DirectionCheck {
    std::optional<std::int64_t> offset;
    OverlapEvidence evidence;
    // Where only flat rows overlap: the least movement they allow, and whether the pixels agree.
    std::optional<std::int64_t> flatOffset;
    bool flatAgrees = false;

    [[nodiscard]] bool holds() const { return offset && evidence.passed && evidence.supported(); }
    [[nodiscard]] bool fitsFlat() const { return flatOffset && flatAgrees; }
    [[nodiscard]] std::string text() const {
        if (offset) return fmt::format(" (checked {}px: {})", *offset, holds() ? "verified" : "rejected");
        if (flatOffset)
            return fmt::format(" (flat rows {} from {}px)", flatAgrees ? "agree" : "disagree", *flatOffset);
        return {};
    }
};

// Whether `to` shows the content of `from` moved up: row r of `to` equals row r + offset of `from`.
DirectionCheck checkDirection(const GrayFrame& from, const RowDescriptors& fromDescriptors,
                              const GrayFrame& to, const RowDescriptors& toDescriptors, StickyBands fixed,
                              double tolerance) {
    DirectionCheck check;
    const RowActivity activity(toDescriptors, fixed.top, to.height() - fixed.bottom);
    // On a list of look-alike rows every multiple of the row height agrees on the bucket means: the best
    // few are tried on the pixels, not the first alone, or the page's real movement is never looked at.
    const auto found =
        OffsetSearch::plausibleOffsets(fromDescriptors, toDescriptors, activity, fixed, leastProbeMovement,
                                       to.height() - fixed.top - fixed.bottom, tolerance, checkedCandidates);
    for (const OffsetSearch::Plausible& candidate : found) {
        const OverlapEvidence evidence =
            OffsetSearch::verify(from, to, activity, candidate.offset, fixed, tolerance);
        if (!check.offset) {
            check.offset = candidate.offset;
            check.evidence = evidence;
        }
        if (evidence.passed && evidence.supported()) {
            check.offset = candidate.offset;
            check.evidence = evidence;
            return check;
        }
    }
    // A page that moved across a blank stretch overlaps itself only on flat rows: that shows the direction,
    // though not the distance.
    check.flatOffset =
        OffsetSearch::flatAgreement(fromDescriptors, toDescriptors, activity, fixed, leastProbeMovement,
                                    to.height() - fixed.top - fixed.bottom, tolerance);
    if (check.flatOffset) {
        const OverlapEvidence flat =
            OffsetSearch::verify(from, to, activity, *check.flatOffset, fixed, tolerance);
        check.flatAgrees = flat.passed && !flat.supported();
    }
    return check;
}

} // namespace

Task<ScrollingCaptureController::Result<std::optional<ScrollingCaptureController::WorkingScroll>>>
ScrollingCaptureController::findWorkingScroll(const Probe& probe, const Options& options) {
    // X11 has one kind of wheel input, the click, so pixel and line gestures would post the same events:
    // each delivery is tried once, with lines.
    std::vector<Method> methods;
    if (probe.owner)
        methods.push_back({Method::ToProcess{probe.owner->pid}, ScrollDriver::Granularity::lines});
    methods.push_back({Method::Hardware{}, ScrollDriver::Granularity::lines});

    movedBackwardsOnly_ = movedUnmatched_ = false;
    // Tries whose page lined up on the pixels only moving back, and tries whose page moved in a way that
    // lined up neither way, by direction: only the first shows a page at its end, and only when the other
    // direction did not move it at all.
    std::optional<std::int64_t> backwardsWith;
    bool unmatchedWith[2] = {false, false}; // direction -1, +1
    const auto side = [](std::int64_t direction) { return direction < 0 ? 0 : 1; };
    const std::int64_t amount = probe.step < 240 ? 120 : probe.step / 2;
    struct Attempt {
        WorkingScroll scroll;
        DirectionVerdict verdict;
    };
    std::optional<Attempt> best;
    std::optional<Attempt> found;

    for (const Method& method : methods) {
        for (const std::int64_t direction : {std::int64_t(-1), std::int64_t(1)}) {
            const std::string label =
                fmt::format("{} {}{}pt", method.name(), direction < 0 ? "-" : "+", amount);
            auto before = co_await waitUntilStill(probe.area, options);
            if (!before) co_return std::unexpected(before.error());
            co_await scroll(method, direction * amount, probe.center);
            auto after =
                co_await waitForSettledChange(probe.area, before->gray ? &*before->gray : nullptr, options);
            if (!after) co_return std::unexpected(after.error());
            if (!*after) {
                trace(label + ": no movement");
                forgetUnmoved(method, direction * amount);
                continue;
            }
            const DirectionVerdict verdict = classify(*before, **after, label);
            const PixelScale scale = (*after)->scale;
            recycle(before->gray);
            recycle(*after);
            // The next wait for a still picture, before the next try or the first frame, lets the page
            // come back: waiting here as well would only double that wait on a page that never rests.
            co_await scroll(method, -direction * amount, probe.center);
            if (verdict.forward && verdict.confident) {
                found = Attempt{{method, direction, scale}, verdict};
                break;
            }
            if (verdict.forward && !best) best = Attempt{{method, direction, scale}, verdict};
            if (!verdict.forward && verdict.linedUp) backwardsWith = direction;
            if (!verdict.forward && !verdict.linedUp) unmatchedWith[side(direction)] = true;
        }
        if (found) break;
    }
    if (!found && !best) {
        movedBackwardsOnly_ = backwardsWith && !unmatchedWith[side(-*backwardsWith)];
        movedUnmatched_ = !movedBackwardsOnly_ && (unmatchedWith[0] || unmatchedWith[1]);
    }
    if (!found && best) {
        trace("no confident direction; using the best seen");
        found = std::move(best);
    }
    if (!found) co_return std::optional<WorkingScroll>();

    // What one click moved the page, from the rows the probe scroll was seen to move it on the pixels.
    const double scale = found->scroll.scale.value();
    auto clicks = ScrollDriver::clicks(amount, pointsPerClick_);
    if (found->verdict.offset == 0) {
        // The probe scroll's overlap showed no distance (flat rows, or a faint row or two that would agree
        // anywhere). Single clicks keep nearly the whole frame in common; they go on, one at a time, until
        // one shows how far it went, and then all of them are scrolled back.
        const auto click = static_cast<std::int64_t>(std::ceil(pointsPerClick_));
        const std::string label = fmt::format("{} {}{}pt", found->scroll.method.name(),
                                              found->scroll.direction < 0 ? "-" : "+", click);
        std::int64_t posted = 0;
        for (std::int64_t attempt = 0; attempt < measuringClicks && found->verdict.offset == 0; ++attempt) {
            auto before = co_await waitUntilStill(probe.area, options);
            if (!before) co_return std::unexpected(before.error());
            co_await scroll(found->scroll.method, found->scroll.direction * click, probe.center);
            ++posted;
            auto after =
                co_await waitForSettledChange(probe.area, before->gray ? &*before->gray : nullptr, options);
            if (!after) co_return std::unexpected(after.error());
            if (!*after) { // the end of the page
                forgetUnmoved(found->scroll.method, found->scroll.direction * click);
                --posted;
                break;
            }
            const DirectionVerdict measured = classify(*before, **after, label);
            recycle(before->gray);
            recycle(*after);
            if (measured.forward) found->verdict.offset = measured.offset;
            // A click whose picture lines up with nothing either way shows no more than the gesture did:
            // more of them would only keep the user waiting.
            if (!measured.linedUp) break;
        }
        if (posted > 0) {
            co_await scroll(found->scroll.method, -found->scroll.direction * click * posted, probe.center);
        }
        clicks = ScrollDriver::clicks(click, pointsPerClick_);
    }
    probeBands_ = found->verdict.fixed;
    if (found->verdict.offset > 0 && clicks > 0) {
        pointsPerClick_ = static_cast<double>(found->verdict.offset) / scale / static_cast<double>(clicks);
        trace(fmt::format("one click scrolls {:.1f}pt", pointsPerClick_));
    }
    co_return std::optional<WorkingScroll>(std::move(found->scroll));
}

Task<void> ScrollingCaptureController::scroll(const Method& method, std::int64_t deltaY, ScreenPoint at) {
    ScrollDriver::Target target = ScrollDriver::SystemWide{};
    if (const auto* process = std::get_if<Method::ToProcess>(&method.delivery)) {
        target = ScrollDriver::ToProcess{process->pid};
    } else {
        const auto current = driver_.pointerLocation();
        if (!cursorToRestore_) cursorToRestore_ = current;
        // A pointer already there is left alone: the warp waits for the server, which right after a step
        // is still drawing the page's repaints.
        if (!current || std::abs(current->x.value - at.x.value) > 1 ||
            std::abs(current->y.value - at.y.value) > 1) {
            driver_.warpPointer(at);
            (void)co_await pause(pointerSettle); // cancellation shows at the next wait
        }
    }
    driver_.scroll(reversed_ ? -deltaY : deltaY, at, target, method.granularity, gestureSteps,
                   pointsPerClick_);
    const std::int64_t clicks = ScrollDriver::clicks(deltaY, pointsPerClick_) * (deltaY < 0 ? -1 : 1);
    const auto same = std::ranges::find_if(unwound_, [&](const Unwound& u) { return u.method == method; });
    if (same != unwound_.end())
        same->clicks += clicks;
    else if (clicks != 0)
        unwound_.push_back({method, at, clicks});
}

void ScrollingCaptureController::forgetUnmoved(const Method& method, std::int64_t deltaY) {
    // A page at its start or end takes no clicks beyond it: putting them back would move it away from
    // where the user had it.
    const std::int64_t clicks = ScrollDriver::clicks(deltaY, pointsPerClick_) * (deltaY < 0 ? -1 : 1);
    const auto same = std::ranges::find_if(unwound_, [&](const Unwound& u) { return u.method == method; });
    if (same != unwound_.end()) same->clicks -= clicks;
}

Task<void> ScrollingCaptureController::rewind() {
    std::vector<Unwound> pending = std::move(unwound_);
    unwound_.clear();
    for (const Unwound& u : pending) {
        if (u.clicks == 0) continue;
        // One point a click counts the clicks out exactly, whatever one click was measured to move.
        const double measured = pointsPerClick_;
        pointsPerClick_ = 1.0;
        auto posting = scroll(u.method, -u.clicks, u.at);
        co_await posting;
        pointsPerClick_ = measured;
    }
    unwound_.clear();
}

ScrollingCaptureController::DirectionVerdict
ScrollingCaptureController::classify(const Shot& before, const Shot& after, const std::string& label) {
    if (!before.gray || !after.gray) return {};
    // Rows and columns equal at the same place in both frames (a fixed header or footer, a fixed sidebar)
    // did not move, whatever the content beside them did: they are left out of every comparison.
    const auto [fixed, columns] = StickyBandDetector::detectFixed(*before.gray, *after.gray);
    std::optional<GrayFrame> innerBefore, innerAfter;
    if (!columns.isEmpty()) {
        innerBefore = before.gray->columns(columns.left, before.gray->width() - columns.right);
        innerAfter = after.gray->columns(columns.left, after.gray->width() - columns.right);
    }
    const GrayFrame* grayBefore = innerBefore ? &*innerBefore : &*before.gray;
    const GrayFrame* grayAfter = innerAfter ? &*innerAfter : &*after.gray;
    const RowDescriptors previous(*grayBefore, RowDescriptors::defaultBucketCount);
    const RowDescriptors next(*grayAfter, RowDescriptors::defaultBucketCount);
    CorrelationOptions options;
    options.minimumOffset = leastProbeMovement;
    options.sampleOrigin = fixed.top;
    options.maximumOffset = grayAfter->height() - fixed.top - fixed.bottom;
    const auto forward = ScrollCorrelator::align(previous, next, options);
    const auto backward = ScrollCorrelator::align(next, previous, options);

    // The correlator's block of rows may be flat or may match a look-alike block elsewhere, so each
    // direction's movement is found on the rows that change and confirmed on the pixels, as the session
    // confirms every step.
    const DirectionCheck forwardCheck =
        checkDirection(*grayBefore, previous, *grayAfter, next, fixed, verifyTolerance);
    const DirectionCheck backwardCheck =
        checkDirection(*grayAfter, next, *grayBefore, previous, fixed, verifyTolerance);

    DirectionVerdict verdict;
    verdict.fixed = fixed;
    verdict.linedUp =
        forwardCheck.holds() || backwardCheck.holds() || forwardCheck.fitsFlat() || backwardCheck.fitsFlat();
    if (forwardCheck.holds() || backwardCheck.holds()) {
        if (forwardCheck.holds() && backwardCheck.holds()) {
            const OverlapEvidence& f = forwardCheck.evidence;
            const OverlapEvidence& b = backwardCheck.evidence;
            verdict.forward = f.error < b.error || (f.error == b.error && f.support >= b.support);
        } else {
            verdict.forward = forwardCheck.holds();
        }
        verdict.confident = forwardCheck.holds() != backwardCheck.holds();
        verdict.offset = *(verdict.forward ? forwardCheck : backwardCheck).offset;
    } else if (forwardCheck.fitsFlat() != backwardCheck.fitsFlat()) {
        // Only one direction is possible, but how far the page went is left open (offset 0).
        verdict.forward = forwardCheck.fitsFlat();
        verdict.confident = true;
    } else {
        // Nothing lines up on the pixels: the correlator's reading is all there is, and not to be trusted.
        verdict.forward = rank(forward) > rank(backward);
    }
    trace(label + ": moved — forward " + describe(forward) + forwardCheck.text() + ", backward " +
          describe(backward) + backwardCheck.text() + " → " + (verdict.forward ? "down" : "up") +
          (verdict.confident ? "" : " (unconfident)"));
    return verdict;
}

double ScrollingCaptureController::rank(const std::optional<ScrollAlignment>& alignment) {
    if (!alignment) return -1.0;
    double base = 0.0;
    switch (alignment->confidence) {
    case ScrollAlignment::Confidence::high:
        base = 3.0;
        break;
    case ScrollAlignment::Confidence::ambiguous:
        base = 2.0;
        break;
    case ScrollAlignment::Confidence::low:
        base = 1.0;
        break;
    case ScrollAlignment::Confidence::indeterminate:
        base = 0.0;
        break;
    }
    return base + std::clamp(alignment->score, 0.0, 1.0);
}

std::string ScrollingCaptureController::describe(const std::optional<ScrollAlignment>& alignment) {
    if (!alignment) return "none";
    return fmt::format("{}px/{}/{:.3f}", alignment->offset, ScrollAlignment::rawValue(alignment->confidence),
                       alignment->score);
}

} // namespace kp
