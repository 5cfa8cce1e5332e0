// Finding out how the window under the area scrolls: which delivery moves it and which sign of the
// distance moves its page towards the end, and how far one wheel click moves it.

#include "KPCapture/ScrollingCaptureController.h"

#include "KPStitch/GrayFrame.h"
#include "KPStitch/RowDescriptors.h"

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
} // namespace

Task<ScrollingCaptureController::Result<std::optional<ScrollingCaptureController::WorkingScroll>>>
ScrollingCaptureController::findWorkingScroll(const Probe& probe, const Options& options) {
    // X11 has one kind of wheel input, the click, so pixel and line gestures would post the same events:
    // each delivery is tried once, with lines.
    std::vector<Method> methods;
    if (probe.owner)
        methods.push_back({Method::ToProcess{probe.owner->pid}, ScrollDriver::Granularity::lines});
    methods.push_back({Method::Hardware{}, ScrollDriver::Granularity::lines});

    movedBackwardsOnly_ = false;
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
            co_await scroll(method, direction * amount, probe.centre);
            auto after = co_await waitForSettledChange(probe.area, *before, options);
            if (!after) co_return std::unexpected(after.error());
            if (!*after) {
                trace(label + ": no movement");
                continue;
            }
            const DirectionVerdict verdict = classify(*before, **after, label);
            co_await scroll(method, -direction * amount, probe.centre);
            (void)co_await waitUntilStill(probe.area, options);
            if (verdict.forward && verdict.confident) {
                found = Attempt{{method, direction, std::move(**after)}, verdict};
                break;
            }
            if (verdict.forward && !best) best = Attempt{{method, direction, std::move(**after)}, verdict};
            if (!verdict.forward) movedBackwardsOnly_ = true;
        }
        if (found) break;
    }
    if (!found && best) {
        trace("no confident direction; using the best seen");
        found = std::move(best);
    }
    if (!found) co_return std::optional<WorkingScroll>();

    // What one click moved the page, from the rows the probe scroll moved it.
    const double scale = found->scroll.after.pixelScale().value();
    const auto clicks = ScrollDriver::clicks(amount, pointsPerClick_);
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
        if (!cursorToRestore_) cursorToRestore_ = driver_.pointerLocation();
        const auto current = driver_.pointerLocation();
        driver_.warpPointer(at);
        if (!current || std::abs(current->x.value - at.x.value) > 1 ||
            std::abs(current->y.value - at.y.value) > 1)
            (void)co_await pause(pointerSettle); // cancellation shows at the next wait
    }
    driver_.scroll(deltaY, at, target, method.granularity, gestureSteps, pointsPerClick_);
}

ScrollingCaptureController::DirectionVerdict ScrollingCaptureController::classify(const RasterImage& before,
                                                                                  const RasterImage& after,
                                                                                  const std::string& label) {
    const auto grayBefore = GrayFrame::from(before);
    const auto grayAfter = GrayFrame::from(after);
    if (!grayBefore || !grayAfter) return {};
    const RowDescriptors previous(*grayBefore, 32);
    const RowDescriptors next(*grayAfter, 32);
    CorrelationOptions options;
    options.minimumOffset = 12;
    const auto forward = ScrollCorrelator::align(previous, next, options);
    const auto backward = ScrollCorrelator::align(next, previous, options);

    const double forwardRank = rank(forward), backwardRank = rank(backward);
    DirectionVerdict verdict;
    verdict.forward = forwardRank > backwardRank;
    const auto& winner = verdict.forward ? forward : backward;
    verdict.confident = winner && winner->confidence == ScrollAlignment::Confidence::high &&
                        std::abs(forwardRank - backwardRank) > 0.5;
    if (winner) verdict.offset = winner->offset;
    trace(label + ": moved — forward " + describe(forward) + ", backward " + describe(backward) + " → " +
          (verdict.forward ? "down" : "up") + (verdict.confident ? "" : " (unconfident)"));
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
