#include "KPCapture/ScrollingCaptureController.h"

#include "KPImaging/GrayConversion.h"
#include "KPStitch/GrayFrame.h"
#include "KPStitch/RowActivity.h"
#include "KPStitch/RowDescriptors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kp {

namespace {

// The stitcher's own defaults, with the step this capture measured, its offset tolerance and the tallest
// result asked for.
StitchConfiguration configurationFor(std::optional<std::int64_t> expectedStep, double verifyTolerance,
                                     std::optional<std::int64_t> maximumHeight) {
    StitchConfiguration configuration;
    configuration.expectedStep = expectedStep;
    configuration.verifyTolerance = verifyTolerance;
    if (maximumHeight)
        configuration.maximumRows = std::clamp<std::int64_t>(*maximumHeight, 1, configuration.maximumRows);
    return configuration;
}

class SteadyClock final : public ScrollingCaptureClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    Task<bool> sleepUntil(TimePoint deadline, CancellationToken token) override {
        return kp::sleepUntil(deadline, std::move(token));
    }
};

} // namespace

ScrollingCaptureClock& ScrollingCaptureClock::steady() {
    static SteadyClock clock;
    return clock;
}

std::string ScrollingCaptureController::Method::name() const {
    std::string text = std::holds_alternative<ToProcess>(delivery)
                           ? fmt::format("posted to pid {}", std::get<ToProcess>(delivery).pid)
                           : std::string("hardware");
    return text + (granularity == ScrollDriver::Granularity::pixels ? " (pixels)" : " (lines)");
}

ScrollingCaptureController::ScrollingCaptureController(CaptureService& captureService, ScrollDriver& driver,
                                                       WindowLocator& locator, ScrollingCaptureClock& clock)
    : captureService_(captureService), driver_(driver), locator_(locator), clock_(clock) {}

ScrollingCaptureController::~ScrollingCaptureController() = default;

void ScrollingCaptureController::cancel() {
    cancellation_.cancel();
}

std::int64_t ScrollingCaptureController::stepFor(const Options& options, double height,
                                                 std::int64_t frameRows, double scale,
                                                 std::int64_t fixedRows) {
    // Shares of the area height per speed; speed 2 keeps the overlap asked for.
    const double shares[] = {0.4, 1.0 - options.overlapFraction, 0.8, 0.88, 1.0};
    const std::int64_t speed = std::clamp(options.scrollSpeed, slowestSpeed, fastestSpeed);
    const double wanted = shares[speed - slowestSpeed] * height;
    // Never further than the frame less the rows the stitcher needs in common.
    const double largest =
        static_cast<double>(frameRows - fixedRows - leastOverlapRows) / (scale > 0 ? scale : 1.0);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(wanted, largest)));
}

std::int64_t ScrollingCaptureController::progressRows() const {
    // Until the first frames have been placed (they wait for the fixed bands to be known) the first frame
    // is what is certainly captured.
    if (!session_) return 0;
    return std::max(session_->canvas().filledRows(), session_->frameHeight());
}

void ScrollingCaptureController::beginRun() {
    stopRequested_ = false;
    if (cancellation_.isCancelled()) cancellation_ = CancellationSource();
}

void ScrollingCaptureController::restorePointer() {
    if (!cursorToRestore_) return;
    driver_.warpPointer(*cursorToRestore_);
    cursorToRestore_.reset();
}

Task<ScrollingCaptureController::Outcome>
ScrollingCaptureController::capture(ScreenRect area, Options options, ProgressCallback onProgress) {
    beginRun();
    // Calls are made apart from their co_await: GCC 12 may destroy the temporaries of a co_await
    // expression twice.
    reversed_ = options.reverseScrollDirection;
    probeBands_ = StickyBands::none;
    unwound_.clear();
    auto run = runAutomatic(area, options, std::move(onProgress));
    Outcome outcome = co_await run;
    // A run that failed puts the page back where the user had it, to try again or go on by hand from
    // there; a cancelled one posts nothing more.
    if (!outcome && !outcome.error().is<ScrollingCaptureError::Cancelled>()) {
        auto rewinding = rewind();
        co_await rewinding;
    }
    // Whatever ended the run, the pointer goes back where the user left it.
    restorePointer();
    co_return outcome;
}

Task<ScrollingCaptureController::Outcome>
ScrollingCaptureController::runAutomatic(ScreenRect area, Options options, ProgressCallback onProgress) {
    if (!driver_.canPost()) co_return std::unexpected(ScrollingCaptureError::accessibilityRequired());
    const double height = area.size.height.value;
    if (height < minimumAreaHeight) co_return std::unexpected(ScrollingCaptureError::regionTooSmall());

    const ScreenPoint center(area.origin.x.value + area.size.width.value * 0.5,
                             area.origin.y.value + height * 0.5);
    const auto owner = locator_.windowOwner(center);

    // Frames are let go of as soon as they have served: each holds a frame-sized buffer.
    PixelScale scale;
    {
        auto initial = co_await grab(area);
        if (!initial) co_return std::unexpected(initial.error());
        scale = initial->provenance().pixelScale();
    }
    {
        auto still = co_await waitUntilStill(area, options);
        if (!still) co_return std::unexpected(still.error());
        recycle(still->gray);
    }

    const auto step = static_cast<std::int64_t>((1.0 - options.overlapFraction) * height);
    const Probe probe{area, center, owner, step};
    auto working = co_await findWorkingScroll(probe, options);
    if (!working) co_return std::unexpected(working.error());
    if (!*working) {
        std::optional<QString> name = owner ? std::optional<QString>(owner->name) : std::nullopt;
        if (movedUnmatched_)
            co_return std::unexpected(ScrollingCaptureError::pageNotMatched(std::move(name)));
        co_return std::unexpected(
            ScrollingCaptureError::pageDidNotScroll(std::move(name), movedBackwardsOnly_));
    }
    const Method method = (*working)->method;
    const std::int64_t direction = (*working)->direction;

    auto first = co_await waitUntilStill(area, options);
    if (!first) co_return std::unexpected(first.error());

    // The probe's step tells the probe how far to try; the capture's own step follows the speed asked for.
    const std::int64_t frameRows = first->frame.height();
    const std::int64_t stride =
        stepFor(options, height, frameRows, scale.value(), probeBands_.top + probeBands_.bottom);
    // X11 moves a page by whole wheel clicks, so the rows a step really moves are the commanded clicks
    // times what one click moved the page during the probe.
    const double clickRows =
        static_cast<double>(ScrollDriver::clicks(stride, pointsPerClick_)) * pointsPerClick_;
    const auto expectedStep = static_cast<std::int64_t>(clickRows * scale.value());
    if (auto started = startSession(first->frame, scale, expectedStep, options); !started)
        co_return std::unexpected(started.error());

    const std::int64_t limit = std::max<std::int64_t>(2, options.maximumFrames);
    std::int64_t frames = 1;
    // The session holds the gray rows of the latest frame, and the loop compares with those; the shot
    // keeps its picture only.
    Shot reference = std::move(*first);
    recycle(reference.gray);
    // Steps after which a blank picture stayed the same: the page may have moved across a stretch with
    // nothing on it, or stopped at its end. They are placed only once a later picture shows it moved.
    std::int64_t unseen = 0;
    while (!stopRequested_) {
        co_await scroll(method, direction * stride, center);
        auto next = co_await waitForSettledChange(area, &session_->latestGray(), options);
        if (!next) co_return std::unexpected(next.error());
        if (!*next) {
            if (unseen < blankSteps && frames + unseen < limit && showsNothing(session_->latestGray())) {
                ++unseen;
                continue;
            }
            break;
        }
        // The blank pictures were the page moving by whole steps: each shows the same rows again. A step
        // is what the pixels showed it to be, where they did: the clicks' distance may be rounded.
        bool rejected = false;
        const std::int64_t blankStep = session_->measuredStep().value_or(expectedStep);
        for (; unseen > 0 && !rejected; --unseen) {
            const StitchFrameOutcome repeated = session_->addMoved(reference.frame, blankStep);
            rejected = !std::holds_alternative<StitchFrame::Appended>(repeated);
            if (!rejected) frames += 1;
        }
        if (rejected) break;
        Shot& shot = **next;
        // The gray rows go to the session, which hands back those of the frame they replace.
        const StitchFrameOutcome added =
            shot.gray ? session_->add(shot.frame, std::move(*shot.gray)) : session_->add(shot.frame);
        shot.gray.reset();
        recycle(session_->takeSpareGray());
        if (const auto* rejected = std::get_if<StitchFrame::Unreliable>(&added)) {
            trace("frame rejected: " + rejected->reason.detail());
            session_->noteIncomplete("Stopped early: " + rejected->reason.message());
            StitchResult result = session_->finish();
            if (result.frameCount > 1) co_return result;
            co_return std::unexpected(ScrollingCaptureError::stalled(
                ScrollingCaptureError::Stalled::Mode::automatic, rejected->reason));
        }
        if (std::holds_alternative<StitchFrame::ReachedEnd>(added)) break;
        if (onProgress) onProgress(Progress{frames + 1, progressRows()});
        if (frames >= limit) break;
        // At the tallest result asked for: what there is is kept, and the user is told why.
        if (session_->canvas().isFull()) {
            session_->noteLimitReached();
            break;
        }
        frames += 1;
        reference = std::move(**next);
    }

    StitchResult result = session_->finish();
    if (result.rows == 0) co_return std::unexpected(ScrollingCaptureError::noContentCaptured());
    // Stopped by the user before the second frame: the first one is what there is, and it was asked for.
    if (result.frameCount < 2 && !stopRequested_)
        co_return std::unexpected(
            ScrollingCaptureError::stalled(ScrollingCaptureError::Stalled::Mode::automatic));
    co_return result;
}

ScrollingCaptureController::Result<void>
ScrollingCaptureController::startSession(const QImage& first, PixelScale scale,
                                         std::optional<std::int64_t> expectedStep, const Options& options) {
    session_.reset(); // the previous run's scratch file goes before the next one is made
    auto created = StitchSession::create(
        first, scale, configurationFor(expectedStep, verifyTolerance, options.maximumHeight));
    if (!created) return std::unexpected(ScrollingCaptureError::canvasFailed(created.error()));
    session_ = std::move(*created);
    return {};
}

std::optional<RasterImage> ScrollingCaptureController::finishedImage() {
    if (!session_) return std::nullopt;
    auto image = session_->makeImage();
    if (!image) return std::nullopt;
    return std::move(*image);
}

std::expected<void, ScrollingCaptureError>
ScrollingCaptureController::writePNG(const std::filesystem::path& path) {
    if (!session_) return std::unexpected(ScrollingCaptureError::noContentCaptured());
    if (auto written = session_->writePNG(path); !written)
        return std::unexpected(ScrollingCaptureError::writeFailed(written.error()));
    return {};
}

// ---- capturing and waiting -------------------------------------------------------------------------------

bool ScrollingCaptureController::showsNothing(const GrayFrame& gray) const {
    // Only a settled session knows the fixed bands; before that a blank stretch ends the run as before.
    if (!session_ || !session_->isSettled()) return false;
    const StickyBands bands = session_->stickyBands();
    // A fixed sidebar's items stay in every picture: only the content beside it can show the page moving.
    const StickyColumns columns = session_->stickyColumns();
    const auto informative = [&](const GrayFrame& content) {
        const RowDescriptors descriptors(content, RowDescriptors::defaultBucketCount);
        return !RowActivity(descriptors, bands.top, content.height() - bands.bottom).informative().empty();
    };
    if (columns.isEmpty() || columns.left + columns.right >= gray.width()) return !informative(gray);
    return !informative(gray.columns(columns.left, gray.width() - columns.right));
}

bool ScrollingCaptureController::samePicture(const GrayFrame& a, const GrayFrame& b) {
    if (!a.matches(b, stillTolerance)) return false;
    // A page of flat stretches that moved by a row or two (the slow end of a smooth scroll) differs in a
    // handful of rows only, which the sampled mean above does not see: every row is compared.
    for (std::int64_t y = 0; y < a.height(); ++y) {
        const double difference = GrayMath::rowDifference(a.row(y), b.row(y), a.width());
        if (difference > stillRowTolerance) return false;
        if (difference > faintRowLevel &&
            GrayMath::evenDifference(a.row(y), b.row(y), a.width()) > faintRowLevel)
            return false;
    }
    // Short lines that moved in a wide area (a terminal's line numbers) leave every row's mean near zero;
    // they change a span of columns clearly in one place per line, where a caret changes one place.
    return a.changedRuns(b, 0, a.height(), stillRowTolerance, movedPlaces) < movedPlaces;
}

Task<ScrollingCaptureController::Result<CaptureResult>> ScrollingCaptureController::grab(ScreenRect area) {
    // The pointer must not appear in a frame: it would move with the page in one and not in the next.
    auto capturing = captureService_.capture(CaptureRequest{AreaCapture{area}, CursorPolicy::exclude});
    auto shot = co_await capturing;
    if (!shot) co_return std::unexpected(ScrollingCaptureError::captureFailed(shot.error()));
    co_return std::move(*shot);
}

Task<ScrollingCaptureController::Result<void>> ScrollingCaptureController::pause(Duration duration) {
    auto sleeping = clock_.sleepUntil(clock_.now() + duration, cancellation_.token());
    const bool slept = co_await sleeping;
    if (!slept) co_return std::unexpected(ScrollingCaptureError::cancelled());
    co_return Result<void>{};
}

Task<ScrollingCaptureController::Result<ScrollingCaptureController::Shot>>
ScrollingCaptureController::grabShot(ScreenRect area) {
    CaptureGrayRows grayRows;
    if (!spareGray_.empty()) {
        grayRows.pixels = std::move(spareGray_.back());
        spareGray_.pop_back();
    }
    // The reader makes the gray rows in its pass over the pixels, where it can, and leaves the pixels in
    // the server's order: most shots are only compared, and the stitcher reads that order as well.
    grayRows.serverOrder = true;
    CaptureRequest request{AreaCapture{area}, CursorPolicy::exclude};
    request.grayRows = &grayRows;
    auto capturing = captureService_.capture(std::move(request));
    auto shot = co_await capturing;
    if (!shot) {
        recycle(std::move(grayRows.pixels));
        co_return std::unexpected(ScrollingCaptureError::captureFailed(shot.error()));
    }
    QImage frame = grayRows.frame.isNull() ? shot->image().qImage() : std::move(grayRows.frame);
    const std::int64_t width = frame.width(), rows = frame.height();
    std::optional<GrayFrame> gray;
    if (grayRows.width == width && grayRows.rows == rows && rows > 0) {
        grayRows.pixels.resize(static_cast<std::size_t>(width * rows));
        gray.emplace(width, rows, std::move(grayRows.pixels));
    } else if (const auto view = pixelView(frame)) {
        gray = GrayFrame::from(*view, std::move(grayRows.pixels));
    }
    co_return Shot{std::move(frame), shot->image().pixelScale(), std::move(gray)};
}

void ScrollingCaptureController::recycle(std::optional<GrayFrame>& gray) {
    if (gray) recycle(std::move(*gray).releasePixels());
    gray.reset();
}

void ScrollingCaptureController::recycle(std::vector<std::uint8_t> pixels) {
    // A few buffers cover every frame the loops hold at once.
    constexpr std::size_t kept = 4;
    if (pixels.capacity() > 0 && spareGray_.size() < kept) spareGray_.push_back(std::move(pixels));
}

void ScrollingCaptureController::recycle(std::optional<Shot>& shot) {
    if (shot) recycle(shot->gray);
    shot.reset();
}

Task<ScrollingCaptureController::Result<ScrollingCaptureController::Shot>>
ScrollingCaptureController::waitUntilStill(ScreenRect area, const Options& options) {
    auto grabbed = co_await grabShot(area);
    if (!grabbed) co_return std::unexpected(grabbed.error());
    const auto deadline = clock_.now() + options.settleTimeout;
    if (clock_.now() >= deadline) co_return std::move(*grabbed);
    // The first capture is never a reference: it may have been taken in the middle of a repaint.
    recycle(grabbed->gray);

    std::optional<GrayFrame> reference;
    for (;;) {
        if (auto slept = co_await pause(options.settleInterval); !slept) {
            recycle(reference);
            co_return std::unexpected(slept.error());
        }
        auto next = co_await grabShot(area);
        if (!next) {
            recycle(reference);
            co_return std::unexpected(next.error());
        }
        if ((reference && next->gray && samePicture(*next->gray, *reference)) || clock_.now() >= deadline) {
            recycle(reference);
            co_return std::move(*next);
        }
        if (next->gray) {
            recycle(reference);
            reference = std::move(next->gray);
        }
    }
}

Task<ScrollingCaptureController::Result<std::optional<ScrollingCaptureController::Shot>>>
ScrollingCaptureController::waitForSettledChange(ScreenRect area, const GrayFrame* reference,
                                                 const Options& options) {
    const auto deadline = clock_.now() + options.settleTimeout;
    if (clock_.now() >= deadline) co_return std::optional<Shot>();
    auto sameAsReference = [&](const GrayFrame& gray) { return !reference || samePicture(gray, *reference); };

    std::int64_t confirmations = 0;
    std::optional<Shot> latest; // always with its gray frame
    for (;;) {
        if (auto slept = co_await pause(options.settleInterval); !slept) {
            recycle(latest);
            co_return std::unexpected(slept.error());
        }
        auto grabbed = co_await grabShot(area);
        if (!grabbed) {
            recycle(latest);
            co_return std::unexpected(grabbed.error());
        }
        std::optional<Shot> shot(std::move(*grabbed));
        if (shot->gray) {
            confirmations = latest && samePicture(*shot->gray, *latest->gray) ? confirmations + 1 : 0;
            recycle(latest);
            if (confirmations >= options.settleConfirmations) {
                if (!sameAsReference(*shot->gray)) co_return shot;
                recycle(shot);
                co_return std::optional<Shot>();
            }
            latest = std::move(shot);
        }
        if (clock_.now() >= deadline) {
            // A page that never comes to rest still gives its latest picture, if that moved at all.
            if (latest && !sameAsReference(*latest->gray)) co_return latest;
            recycle(latest);
            co_return std::optional<Shot>();
        }
    }
}

} // namespace kp
