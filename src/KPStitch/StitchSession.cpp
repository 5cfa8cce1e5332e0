#include "KPStitch/StitchSession.h"

#include "KPStitch/OffsetSearch.h"
#include "KPStitch/RowActivity.h"
#include "KPStitch/StickyBandDetector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kp {

namespace {

// Offsets found by searching that are checked on the pixels, best first.
constexpr std::size_t searchedCandidates = 16;
constexpr double nearMargin = 0.25; // errors this close to the best count as equally good
// A row whose bucket means differ by more than this on average has changed, whatever the other rows say.
constexpr float stillRowLevel = 2.0f;
// A row at the top of a frame that differs from the page row it covers by more than this is not the page.
constexpr double seamTolerance = 1.0;
// A row with a span of columns that differs by more than this (per pixel) has changed, however little of
// the row the change covers: a line number at the edge of a wide terminal, say. Noise stays well below it.
constexpr double changedSpanLevel = 8.0;
// Separate runs of such rows that show the picture moved rather than a caret or a clock changing.
constexpr std::int64_t movedPlaces = 3;
// Frames that wait for a measured step at most: each holds its picture.
constexpr std::size_t mostWaiting = 8;

StitchRejection::NotAligned notAligned(const std::optional<ScrollAlignment>& alignment) {
    if (!alignment) return {};
    return {std::string(ScrollAlignment::rawValue(alignment->confidence)), alignment->score};
}

StitchFrame::Unreliable canvasFailed(const std::optional<std::string>& detail, const char* fallback) {
    return {StitchRejection::CanvasFailed{StitchCanvasError::couldNotAllocate(detail.value_or(fallback))}};
}

bool rowsAgree(const GrayFrame& a, std::int64_t rowA, const GrayFrame& b, std::int64_t rowB,
               std::int64_t rows) {
    for (std::int64_t r = 0; r < rows; ++r)
        if (GrayMath::localDifference(a.row(rowA + r), b.row(rowB + r), a.width()) > changedSpanLevel)
            return false;
    return true;
}

// Rows that stayed put in the first frames may have done so by chance: short lines whose glyphs look
// alike a few lines apart (a terminal's line numbers) leave the same rows at the edges of every frame. A
// band whose rows the next frame also shows moved on with the page is page, not a fixed bar.
StickyBands withoutMovedBands(StickyBands bands, const GrayFrame& first, const GrayFrame& second,
                              std::optional<std::int64_t> moved) {
    if (bands.isEmpty() || !moved) return bands;
    const std::int64_t k = *moved, h = first.height();
    if (bands.top > 0 && k + bands.top <= h && rowsAgree(second, 0, first, k, bands.top)) bands.top = 0;
    if (bands.bottom > 0 && h - bands.bottom - k >= 0 &&
        rowsAgree(first, h - bands.bottom, second, h - bands.bottom - k, bands.bottom))
        bands.bottom = 0;
    return bands;
}

// Whether the side columns of `second` show, `moved` rows up, what those of `first` showed: a column that
// moves with the page and merely looked the same where it was.
bool columnsMovedToo(const GrayFrame& first, const GrayFrame& second, StickyBands bands,
                     StickyColumns columns, std::int64_t moved) {
    const std::int64_t w = first.width(), end = first.height() - bands.bottom - moved;
    if (end - bands.top < 1) return false;
    std::uint64_t total = 0;
    for (std::int64_t r = bands.top; r < end; ++r) {
        total += GrayMath::absoluteDifference(second.row(r), first.row(r + moved), columns.left);
        total += GrayMath::absoluteDifference(second.row(r) + w - columns.right,
                                              first.row(r + moved) + w - columns.right, columns.right);
    }
    const auto pixels = static_cast<double>((end - bands.top) * (columns.left + columns.right));
    return static_cast<double>(total) <= StickyBandOptions{}.tolerance * pixels;
}

// The frame between its sticky columns, as frames are compared.
DescribedFrame between(const GrayFrame& gray, StickyColumns columns) {
    GrayFrame inner = gray.columns(columns.left, gray.width() - columns.right);
    RowDescriptors descriptors(inner, RowDescriptors::defaultBucketCount);
    return {std::move(inner), std::move(descriptors)};
}

// The colour a column shows most: its ground, where its items are drawn.
std::uint32_t mostCommon(std::vector<std::uint32_t>& values) {
    std::sort(values.begin(), values.end());
    std::uint32_t best = values.empty() ? 0 : values.front();
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        while (j < values.size() && values[j] == values[i])
            ++j;
        if (j - i > bestCount) {
            bestCount = j - i;
            best = values[i];
        }
        i = j;
    }
    return best;
}

} // namespace

std::expected<std::unique_ptr<StitchSession>, StitchCanvasError>
StitchSession::create(const QImage& firstFrame, PixelScale pixelScale,
                      const StitchConfiguration& configuration, Scratch scratch) {
    auto pixels = FramePixels::from(firstFrame);
    if (!pixels) return std::unexpected(StitchCanvasError::invalidSize());
    auto described = RowDescriptors::describe(pixels->view(), RowDescriptors::defaultBucketCount);
    auto canvas = StitchCanvas::create(described.gray.width(), configuration.maximumRows, scratch.windowBytes,
                                       std::move(scratch.reservation));
    if (!canvas) return std::unexpected(canvas.error());
    std::optional<FramePixels> held;
    if (!(*canvas)->writeAhead(*pixels)) held = std::move(pixels);
    return std::unique_ptr<StitchSession>(new StitchSession(
        std::move(*canvas),
        PendingFrame{std::move(held), std::move(described.gray), std::move(described.descriptors)},
        pixelScale, configuration));
}

StitchSession::StitchSession(std::unique_ptr<StitchCanvas> canvas, PendingFrame first, PixelScale pixelScale,
                             const StitchConfiguration& configuration)
    : canvas_(std::move(canvas)), configuration_(configuration), pixelScale_(pixelScale),
      width_(first.gray.width()), frameHeight_(first.gray.height()) {
    pending_.push_back(std::move(first));
}

StitchFrameOutcome StitchSession::add(const QImage& frame) {
    if (frame.width() != width_ || frame.height() != frameHeight_)
        return StitchFrame::Unreliable{StitchRejection::SizeChanged{}};
    auto pixels = FramePixels::from(frame);
    if (!pixels) return StitchFrame::Unreliable{StitchRejection::UnreadableFrame{}};
    auto described = RowDescriptors::describe(pixels->view(), RowDescriptors::defaultBucketCount,
                                              std::move(spareGrayPixels_));
    return addDescribed(std::move(*pixels), std::move(described));
}

StitchFrameOutcome StitchSession::add(const QImage& frame, const GrayFrame& gray) {
    // Nothing is copied for a frame of another size (refused) or gray rows that do not fit it (converted).
    if (frame.width() != width_ || frame.height() != frameHeight_ || gray.width() != width_ ||
        gray.height() != frameHeight_)
        return add(frame);
    std::vector<std::uint8_t> storage = std::move(spareGrayPixels_);
    storage.assign(gray.pixels().begin(), gray.pixels().end());
    return add(frame, GrayFrame(width_, frameHeight_, std::move(storage)));
}

StitchFrameOutcome StitchSession::add(const QImage& frame, GrayFrame&& gray) {
    if (frame.width() != width_ || frame.height() != frameHeight_)
        return StitchFrame::Unreliable{StitchRejection::SizeChanged{}};
    if (gray.width() != width_ || gray.height() != frameHeight_) return add(frame);
    auto pixels = FramePixels::from(frame);
    if (!pixels) return StitchFrame::Unreliable{StitchRejection::UnreadableFrame{}};
    RowDescriptors descriptors(gray, RowDescriptors::defaultBucketCount);
    return addDescribed(std::move(*pixels), DescribedFrame{std::move(gray), std::move(descriptors)});
}

const GrayFrame& StitchSession::latestGray() const {
    return settled_ ? *previousGray_ : pending_.back().gray;
}

StitchFrameOutcome StitchSession::addDescribed(FramePixels pixels, DescribedFrame described) {
    if (settled_) {
        auto outcome = commit(pixels, described.gray, described.descriptors);
        spareGrayPixels_ = std::move(described.gray).releasePixels();
        return outcome;
    }

    pending_.push_back({std::move(pixels), std::move(described.gray), std::move(described.descriptors)});
    if (static_cast<std::int64_t>(pending_.size()) <
        std::max<std::int64_t>(2, configuration_.stickyDetectionFrames))
        return StitchFrame::Buffered{};
    auto outcome = flush();
    if (!settled_) pending_.pop_back(); // the first frame could not be placed: forget this one
    return outcome;
}

StitchFrameOutcome StitchSession::addMoved(const QImage& frame, std::int64_t offset) {
    if (frame.width() != width_ || frame.height() != frameHeight_)
        return StitchFrame::Unreliable{StitchRejection::SizeChanged{}};
    if (!settled_) return StitchFrame::Unreliable{StitchRejection::NotAligned{}};
    auto pixels = FramePixels::from(frame);
    if (!pixels) return StitchFrame::Unreliable{StitchRejection::UnreadableFrame{}};
    auto described = RowDescriptors::describe(pixels->view(), RowDescriptors::defaultBucketCount,
                                              std::move(spareGrayPixels_));
    auto outcome = commit(*pixels, described.gray, described.descriptors, offset);
    spareGrayPixels_ = std::move(described.gray).releasePixels();
    return outcome;
}

StitchFrameOutcome StitchSession::flush() {
    std::vector<const GrayFrame*> grays;
    for (const PendingFrame& frame : pending_)
        grays.push_back(&frame.gray);
    // What the buffered frames show of one step, before any of them is placed: a first join across a flat
    // stretch has nothing else to go by.
    std::vector<std::optional<std::int64_t>> moved;
    for (std::size_t i = 1; i < pending_.size(); ++i)
        moved.push_back(OffsetSearch::movement(pending_[i - 1].gray, pending_[i].gray,
                                               configuration_.minimumStep, configuration_.verifyTolerance));
    const auto fixed = StickyBandDetector::detectFixed(grays);
    const StickyBands bands = withoutMovedBands(
        fixed.bands, pending_.front().gray, pending_.size() > 1 ? pending_[1].gray : pending_.front().gray,
        moved.empty() ? std::nullopt : moved.front());

    // Columns that stayed put beside content that moved are a fixed sidebar: the frames are compared
    // between them from now on, and the steps they showed are measured there too.
    StickyColumns columns =
        bands == fixed.bands ? fixed.columns : StickyBandDetector::detectColumns(grays, bands);
    std::vector<DescribedFrame> inners;
    std::vector<std::optional<std::int64_t>> innerMoved;
    if (!columns.isEmpty()) {
        for (const PendingFrame& frame : pending_)
            inners.push_back(between(frame.gray, columns));
        for (std::size_t i = 1; i < inners.size(); ++i)
            innerMoved.push_back(OffsetSearch::movement(inners[i - 1].gray, inners[i].gray,
                                                        configuration_.minimumStep,
                                                        configuration_.verifyTolerance, bands));
        // The first pair that shows the content moving tells whether the columns moved with it. Where
        // none does (a blank start), the columns are kept on trust until a later join shows a step.
        const auto shownPair =
            std::ranges::find_if(innerMoved, [](const auto& step) { return step.has_value(); });
        if (shownPair == innerMoved.end()) {
            columnsOnTrust_ = true;
        } else {
            const auto i = static_cast<std::size_t>(shownPair - innerMoved.begin());
            if (columnsMovedToo(pending_[i].gray, pending_[i + 1].gray, bands, columns, **shownPair))
                columns = {};
        }
    }

    // The first frame is placed whole. If even that fails the session stays unsettled.
    const auto& first = pending_.front().pixels;
    const auto pasted =
        first ? canvas_->pasteHeld(*first, 0, StickyBands::none) : canvas_->pasteWrittenAhead();
    if (pasted != StitchCanvas::PasteResult::pasted && pasted != StitchCanvas::PasteResult::truncated) {
        return canvasFailed(canvas_->lastError(), "the scratch file is not usable");
    }
    if (pasted == StitchCanvas::PasteResult::truncated) noteLimitReached();
    stickyBands_ = bands;
    stickyColumns_ = columns;
    if (!columns.isEmpty() && !keepFirstColumns()) dropColumns();
    if (!stickyColumns_.isEmpty()) previousInner_ = std::move(inners.front());
    for (const auto& step : stickyColumns_.isEmpty() ? moved : innerMoved)
        if (step) bufferedSteps_.push_back(*step);
    settled_ = true;
    previousGray_ = std::move(pending_.front().gray);
    previousDescriptors_ = std::move(pending_.front().descriptors);
    frameCount_ = 1;

    std::vector<PendingFrame> rest(std::make_move_iterator(pending_.begin() + 1),
                                   std::make_move_iterator(pending_.end()));
    pending_.clear();
    if (rest.empty()) return StitchFrame::Buffered{};
    StitchFrameOutcome outcome = StitchFrame::Buffered{};
    for (PendingFrame& frame : rest) {
        outcome = commit(*frame.pixels, frame.gray, frame.descriptors);
        // A buffered frame that shows nothing new is skipped, not the end of the buffer: the caller has
        // already counted the frames after it, and dropping them would align later frames wrongly.
        if (std::holds_alternative<StitchFrame::ReachedEnd>(outcome)) continue;
        if (!std::holds_alternative<StitchFrame::Appended>(outcome) &&
            !std::holds_alternative<StitchFrame::Buffered>(outcome))
            return outcome;
    }
    return outcome;
}

StitchFrameOutcome StitchSession::commit(const FramePixels& frame, GrayFrame& gray,
                                         RowDescriptors& descriptors,
                                         std::optional<std::int64_t> knownOffset) {
    if (!previousGray_ || !previousDescriptors_)
        return StitchFrame::Unreliable{StitchRejection::NoStartingFrame{}};
    if (canvas_->isFull()) {
        noteLimitReached();
        return StitchFrame::Unreliable{StitchRejection::LimitReached{canvas_->capacity()}};
    }
    const std::int64_t t = stickyBands_.top, b = stickyBands_.bottom;
    std::optional<DescribedFrame> innerFrame;
    if (!stickyColumns_.isEmpty()) innerFrame = between(gray, stickyColumns_);
    const GrayFrame& next = innerFrame ? innerFrame->gray : gray;
    const RowDescriptors& nextDescriptors = innerFrame ? innerFrame->descriptors : descriptors;
    const GrayFrame& previous = comparedGray();
    const RowDescriptors& previousDescriptors = comparedDescriptors();
    std::optional<ScrollAlignment> alignment;
    std::optional<std::int64_t> offset;
    bool shown = false; // by rows that clearly change
    if (knownOffset) {
        const RowActivity activity(nextDescriptors, t, next.height() - b);
        if (*knownOffset >= configuration_.minimumStep &&
            OffsetSearch::verify(previous, next, activity, *knownOffset, stickyBands_,
                                 configuration_.verifyTolerance)
                .passed)
            offset = knownOffset;
    } else {
        // A frame that shows nothing new is known before any alignment work is spent on it.
        if (isStationary(previous, next, previousDescriptors, nextDescriptors))
            return StitchFrame::ReachedEnd{};
        CorrelationOptions options;
        options.minimumOffset = configuration_.minimumStep;
        options.maximumOffset = frameHeight_ - t - b;
        options.sampleOrigin = t;
        alignment = ScrollCorrelator::align(previousDescriptors, nextDescriptors, options);
        offset = resolveOffset(alignment, previous, next, previousDescriptors, nextDescriptors, shown);
    }
    if (!offset) return StitchFrame::Unreliable{notAligned(alignment)};
    // Columns kept on trust that changed where they stand, or that show the step too, scroll with the
    // page: from here on the frames are pasted whole. What they were compared on still holds, since the
    // content between the columns moved as the whole page did.
    // The frame compared on between the columns is let go of only once this join is done: `previous`
    // refers to it.
    struct ReleasedAtTheEnd {
        std::optional<DescribedFrame>* frame = nullptr;
        ~ReleasedAtTheEnd() {
            if (frame) frame->reset();
        }
    } compared;
    if (columnsOnTrust_ &&
        (!columnsMovedToo(*previousGray_, gray, stickyBands_, stickyColumns_, 0) ||
         (shown && columnsMovedToo(*previousGray_, gray, stickyBands_, stickyColumns_, *offset)))) {
        dropColumns(KeepCompared::yes);
        compared.frame = &previousInner_;
    }
    if (shown) columnsOnTrust_ = false;

    auto advance = [&] {
        std::swap(*previousGray_, gray);
        previousDescriptors_ = std::move(descriptors);
        if (innerFrame && !stickyColumns_.isEmpty()) previousInner_ = std::move(innerFrame);
    };
    // Flat rows agree at any offset. Until the pixels have shown a step, nothing tells the step asked for
    // from the one the page really moves, which may be some rows off it: such a frame waits for the first
    // join that shows one.
    if (!shown && !measuredStep() && waiting_.size() < mostWaiting) {
        if (waiting_.empty()) waitingAnchor_ = DescribedFrame{previous, previousDescriptors};
        waiting_.push_back({frame, DescribedFrame{next, nextDescriptors}, *offset});
        advance();
        return StitchFrame::Buffered{};
    }
    if (shown) shownOffsets_.push_back(*offset);
    StitchFrameOutcome outcome = StitchFrame::Appended{*offset};
    if (!waiting_.empty()) outcome = placeWaiting(measuredStep());
    if (std::holds_alternative<StitchFrame::Appended>(outcome))
        outcome = place(frame, previous, next, *offset, alignment);
    if (!std::holds_alternative<StitchFrame::Appended>(outcome)) {
        if (shown) shownOffsets_.pop_back();
        return outcome;
    }
    advance();
    return outcome;
}

StitchFrameOutcome StitchSession::place(const FramePixels& frame, const GrayFrame& previous,
                                        const GrayFrame& next, std::int64_t offset,
                                        const std::optional<ScrollAlignment>& alignment) {
    const std::int64_t b = stickyBands_.bottom;
    const std::int64_t placedAt = documentOffset_ + offset;
    const StickyBands pastedBands{pasteTop(previous, next, offset), b};
    std::optional<FramePixels> patched;
    if (!stickyColumns_.isEmpty()) {
        patched = withPageColumns(frame, placedAt);
        if (!patched) return StitchFrame::Unreliable{StitchRejection::UnreadableFrame{}};
    }
    const auto pasted = canvas_->pasteHeld(patched ? std::move(*patched) : frame, placedAt, pastedBands);
    switch (pasted) {
    case StitchCanvas::PasteResult::pasted:
    case StitchCanvas::PasteResult::truncated:
        break;
    case StitchCanvas::PasteResult::noRoom:
        noteLimitReached();
        return StitchFrame::Unreliable{StitchRejection::LimitReached{canvas_->capacity()}};
    case StitchCanvas::PasteResult::mappingFailed:
    case StitchCanvas::PasteResult::rejected:
        // Nothing was placed, so nothing else may change either: the next frame still lines up with the
        // last one that is really on the canvas.
        return canvasFailed(canvas_->lastError(), "the frame does not fit the canvas");
    }

    // Where the new rows meet the old ones on the page: the join a look-alike stretch could have misplaced.
    if (alignment && alignment->confidence == ScrollAlignment::Confidence::ambiguous)
        warnings_.push_back(fmt::format("Rows near row {} of the page look alike; the join there was checked "
                                        "pixel by pixel.",
                                        documentOffset_ + frameHeight_ - b));
    if (pasted == StitchCanvas::PasteResult::truncated) noteLimitReached();
    documentOffset_ = placedAt;
    offsets_.push_back(offset);
    ++frameCount_;
    return StitchFrame::Appended{offset};
}

StitchFrameOutcome StitchSession::placeWaiting(std::optional<std::int64_t> step) {
    const std::int64_t t = stickyBands_.top, b = stickyBands_.bottom;
    StitchFrameOutcome outcome = StitchFrame::Buffered{};
    const GrayFrame* before = &waitingAnchor_->gray;
    for (Waiting& waiting : waiting_) {
        const GrayFrame& gray = waiting.compared.gray;
        std::int64_t offset = waiting.offset;
        if (step && *step != offset && *step >= configuration_.minimumStep) {
            const RowActivity activity(waiting.compared.descriptors, t, gray.height() - b);
            if (OffsetSearch::verify(*before, gray, activity, *step, stickyBands_,
                                     configuration_.verifyTolerance)
                    .passed)
                offset = *step;
        }
        outcome = place(waiting.pixels, *before, gray, offset, std::nullopt);
        if (!std::holds_alternative<StitchFrame::Appended>(outcome)) break;
        before = &gray;
    }
    waiting_.clear();
    waitingAnchor_.reset();
    return outcome;
}

void StitchSession::dropColumns(KeepCompared keep) {
    stickyColumns_ = {};
    columnsOnTrust_ = false;
    if (keep == KeepCompared::no) previousInner_.reset();
    firstColumns_.clear();
    columnGround_.clear();
}

bool StitchSession::keepFirstColumns() {
    const std::int64_t left = stickyColumns_.left, right = stickyColumns_.right;
    const std::int64_t top = stickyBands_.top, end = frameHeight_ - stickyBands_.bottom;
    const std::int64_t rowBytes = (left + right) * 4;
    firstColumns_.assign(static_cast<std::size_t>((end - top) * rowBytes), 0);
    for (std::int64_t y = top; y < end; ++y) {
        std::uint8_t* target = firstColumns_.data() + (y - top) * rowBytes;
        const auto read = canvas_->withRow(y, [&](std::span<const std::uint8_t> row) {
            std::memcpy(target, row.data(), static_cast<std::size_t>(left * 4));
            std::memcpy(target + left * 4, row.data() + (width_ - right) * 4,
                        static_cast<std::size_t>(right * 4));
        });
        if (!read) return false;
    }
    // Below the first frame the columns show their ground only, as the page does below the sidebar's
    // items; a border keeps its own colour.
    columnGround_.assign(static_cast<std::size_t>(rowBytes), 0);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(end - top));
    for (std::int64_t c = 0; c < left + right; ++c) {
        for (std::int64_t y = 0; y < end - top; ++y)
            std::memcpy(&values[static_cast<std::size_t>(y)], firstColumns_.data() + y * rowBytes + c * 4, 4);
        const std::uint32_t ground = mostCommon(values);
        std::memcpy(columnGround_.data() + c * 4, &ground, 4);
    }
    return true;
}

std::optional<FramePixels> StitchSession::withPageColumns(const FramePixels& frame,
                                                          std::int64_t placedAt) const {
    QImage image = frame.image().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.width() != width_ || image.height() != frameHeight_) return std::nullopt;
    const std::int64_t left = stickyColumns_.left, right = stickyColumns_.right;
    const std::int64_t top = stickyBands_.top, end = frameHeight_ - stickyBands_.bottom;
    const std::int64_t rowBytes = (left + right) * 4;
    for (std::int64_t r = top; r < end; ++r) {
        // The rows the first frame's columns cover show them still; below them, their ground.
        const std::int64_t y = placedAt + r;
        const std::uint8_t* source =
            y < end ? firstColumns_.data() + (y - top) * rowBytes : columnGround_.data();
        std::uint8_t* line = image.scanLine(static_cast<int>(r));
        std::memcpy(line, source, static_cast<std::size_t>(left * 4));
        std::memcpy(line + (width_ - right) * 4, source + left * 4, static_cast<std::size_t>(right * 4));
    }
    return FramePixels::from(image);
}

std::int64_t StitchSession::unmovedTop(const GrayFrame& previous, const GrayFrame& next) const {
    const auto cap =
        static_cast<std::int64_t>(StickyBandOptions{}.maximumFraction * static_cast<double>(next.height()));
    std::int64_t top = stickyBands_.top;
    if (previous.width() != next.width()) return top;
    const std::int64_t end = std::min({cap, previous.height(), next.height()});
    while (top < end &&
           GrayMath::rowDifference(previous.row(top), next.row(top), next.width()) <= seamTolerance &&
           GrayMath::localDifference(previous.row(top), next.row(top), next.width()) <= changedSpanLevel)
        ++top;
    return top;
}

std::int64_t StitchSession::pasteTop(const GrayFrame& previous, const GrayFrame& next,
                                     std::int64_t offset) const {
    // Rows at the top of the frame that do not show what the previous frame shows at the same place on the
    // page are not page content: a fixed bar, or the sliver of one the area cuts, too thin or too plain to
    // count as a band. They lie in the overlap, where the canvas already holds the page, so they are left
    // out; pasted, they would cover a row of the page at every seam.
    const std::int64_t t = stickyBands_.top, b = stickyBands_.bottom;
    const std::int64_t overlapEnd = std::min(previous.height() - b - offset, next.height() - b);
    const auto cap =
        static_cast<std::int64_t>(StickyBandOptions{}.maximumFraction * static_cast<double>(next.height()));
    std::int64_t top = t;
    while (top < overlapEnd && top < cap &&
           GrayMath::rowDifference(previous.row(top + offset), next.row(top), next.width()) > seamTolerance)
        ++top;
    // No row agrees up there (a noisy picture): the frame is pasted between its bands as it is.
    return top < overlapEnd && top < cap ? top : t;
}

void StitchSession::noteLimitReached() {
    if (warnedFull_) return;
    warnedFull_ = true;
    noteIncomplete(fmt::format("The capture reached its limit of {} rows; the rest of the page was left out.",
                               canvas_->capacity()));
}

void StitchSession::noteIncomplete(std::string why) {
    if (!incomplete_) incomplete_ = why;
    warnings_.push_back(std::move(why));
}

bool StitchSession::isStationary(const GrayFrame& previous, const GrayFrame& next,
                                 const RowDescriptors& previousDescriptors,
                                 const RowDescriptors& nextDescriptors) const {
    const std::int64_t t = stickyBands_.top, b = stickyBands_.bottom;
    const std::int64_t h = std::min(previous.height(), next.height());
    const std::int64_t g = h - b - t;
    if (g < 9) return false;
    // The sampled rows below miss a line or two of text on an otherwise blank frame; every row's bucket
    // means, which cost little, do not.
    if (previousDescriptors.bucketCount() == nextDescriptors.bucketCount()) {
        const std::int64_t buckets = nextDescriptors.bucketCount();
        for (std::int64_t r = t; r < h - b; ++r) {
            const float* a = previousDescriptors.row(r);
            const float* z = nextDescriptors.row(r);
            float total = 0.0f;
            for (std::int64_t k = 0; k < buckets; ++k)
                total += std::abs(a[k] - z[k]);
            if (total > stillRowLevel * static_cast<float>(buckets)) return false;
        }
    }
    if (previous.width() != next.width() || t < 0) return false;
    const std::int64_t step = g < 64 ? 1 : g / 64;
    double total = 0.0;
    std::int64_t sampled = 0;
    for (std::int64_t r = t; r < h - b; r += step, ++sampled)
        total += GrayMath::rowDifference(previous.row(r), next.row(r), next.width());
    if (total / static_cast<double>(sampled) > 1.0) return false;
    // The means above hide short lines that moved in a wide area (a terminal's numbered lines, a list of
    // short names): every row is looked at where it changed. Lines that moved change in many places; a
    // caret that blinked, in one.
    return previous.changedRuns(next, t, h - b, changedSpanLevel, movedPlaces) < movedPlaces;
}

std::optional<std::int64_t> StitchSession::resolveOffset(const std::optional<ScrollAlignment>& alignment,
                                                         const GrayFrame& previous, const GrayFrame& next,
                                                         const RowDescriptors& previousDescriptors,
                                                         const RowDescriptors& nextDescriptors,
                                                         bool& shown) const {
    shown = false;
    struct Candidate {
        std::int64_t offset;
        double error;
        std::int64_t support;
        bool supported;
    };
    std::vector<Candidate> candidates;
    const std::int64_t t = stickyBands_.top, b = stickyBands_.bottom;
    const RowActivity activity(nextDescriptors, t, next.height() - b);
    const StickyBands unmoved{unmovedTop(previous, next), b};

    // An overlap of flat rows agrees at any offset, so such a join takes the expected step. The steps the
    // pixels showed say best what one step moves the page: the step asked for may be some rows off it (a
    // wheel click's distance rounded), and a join taken at it would lose or repeat those rows.
    std::optional<std::int64_t> expected = measuredStep();
    if (!expected) expected = configuration_.expectedStep;
    if (!expected && !offsets_.empty()) {
        std::vector<std::int64_t> sorted = offsets_;
        std::sort(sorted.begin(), sorted.end());
        expected = sorted[sorted.size() / 2];
    }

    auto consider = [&](std::int64_t c) {
        if (c < configuration_.minimumStep || c >= frameHeight_ || c <= 0 || c >= previous.height() ||
            previous.width() != next.width())
            return;
        if (std::any_of(candidates.begin(), candidates.end(),
                        [c](const Candidate& k) { return k.offset == c; }))
            return;
        OverlapEvidence evidence;
        // Rows that stayed put at the top (the sliver of a fixed bar) are no part of the page's overlap;
        // where leaving them out leaves too little to compare, the frame is checked between its bands.
        if (unmoved.top > t)
            evidence =
                OffsetSearch::verify(previous, next, activity, c, unmoved, configuration_.verifyTolerance);
        if (!evidence.passed)
            evidence = OffsetSearch::verify(previous, next, activity, c, stickyBands_,
                                            configuration_.verifyTolerance);
        if (evidence.passed)
            candidates.push_back({c, evidence.error, evidence.support, evidence.supported()});
    };
    auto anySupported = [&] {
        return std::any_of(candidates.begin(), candidates.end(),
                           [](const Candidate& c) { return c.supported; });
    };

    // An indeterminate alignment's offset means nothing, and neither does the neighbourhood of it.
    const bool aligned = alignment && alignment->confidence != ScrollAlignment::Confidence::indeterminate;
    if (aligned) consider(alignment->offset);
    if (expected) consider(*expected);
    if (candidates.empty() && aligned) {
        for (std::int64_t d = 1; d <= configuration_.refinementRadius; ++d) {
            consider(alignment->offset - d);
            consider(alignment->offset + d);
        }
    }
    // Nothing near the guesses agrees, or only flat rows do (which agree at many offsets): the page moved
    // some other distance, most often less than asked at its end. Every offset gets its chance.
    const bool searched = !anySupported();
    if (searched) {
        const auto plausible = OffsetSearch::plausibleOffsets(
            previousDescriptors, nextDescriptors, activity, stickyBands_, configuration_.minimumStep,
            frameHeight_ - t - b, configuration_.verifyTolerance, searchedCandidates);
        for (const OffsetSearch::Plausible& p : plausible)
            consider(p.offset);
    }
    if (candidates.empty()) return std::nullopt;
    // Flat rows never decide between offsets: one that agrees on rows that change beats one that does not.
    const bool found = anySupported();
    if (found) std::erase_if(candidates, [](const Candidate& c) { return !c.supported; });
    shown = found;

    double bestError = std::numeric_limits<double>::infinity();
    for (const Candidate& c : candidates)
        bestError = std::min(bestError, c.error);
    std::vector<Candidate> near;
    for (const Candidate& c : candidates)
        if (c.error <= bestError + nearMargin) near.push_back(c);

    if (searched && found) {
        // The expected step has failed already; of equally good offsets the one that explains the most
        // moving rows wins, and among those the shorter movement.
        const Candidate* chosen = &near.front();
        for (const Candidate& c : near)
            if (c.support > chosen->support || (c.support == chosen->support && c.offset < chosen->offset))
                chosen = &c;
        return chosen->offset;
    }
    if (!expected || near.size() < 2) {
        for (const Candidate& c : candidates)
            if (c.error == bestError) return c.offset;
    }
    const Candidate* chosen = &near.front();
    for (const Candidate& c : near)
        if (std::abs(c.offset - *expected) < std::abs(chosen->offset - *expected)) chosen = &c;
    return chosen->offset;
}

std::optional<std::int64_t> StitchSession::measuredStep() const {
    const std::vector<std::int64_t>& shown = shownOffsets_.empty() ? bufferedSteps_ : shownOffsets_;
    if (shown.empty()) return std::nullopt;
    std::vector<std::int64_t> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

StitchResult StitchSession::finish() {
    if (!settled_ && !pending_.empty()) (void)flush();
    // No join showed a step: the waiting frames go where their own joins put them.
    if (!waiting_.empty()) (void)placeWaiting(measuredStep());
    // The last frame's rows go to the file now. Should that fail they stay held, and the read that needs
    // them reports why.
    (void)canvas_->writeHeldRows();
    return {canvas_->filledRows(), width_,    frameCount_, stickyBands_,
            stickyColumns_,        warnings_, offsets_,    incomplete_};
}

} // namespace kp
