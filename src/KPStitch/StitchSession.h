#pragma once

#include "KPGeometry/PixelScale.h"
#include "KPStitch/FramePixels.h"
#include "KPStitch/GrayFrame.h"
#include "KPStitch/RowDescriptors.h"
#include "KPStitch/ScrollCorrelator.h"
#include "KPStitch/StickyBands.h"
#include "KPStitch/StitchCanvas.h"
#include "KPStitch/StitchRejection.h"

#include <QImage>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kp {

struct StitchConfiguration {
    std::int64_t maximumRows = 200000;      // canvas capacity
    std::int64_t stickyDetectionFrames = 3; // frames buffered before the bands are detected (at least 2)
    double verifyTolerance = 6.0;           // largest mean gray difference per pixel of an accepted offset
    std::int64_t minimumStep = 4;           // smallest offset that counts as movement
    std::int64_t refinementRadius = 10;     // search around the correlator's offset when it fails (≥ 1)
    std::optional<std::int64_t>
        expectedStep; // scroll distance per frame in image rows; else the median so far

    bool operator==(const StitchConfiguration&) const = default;
};

namespace StitchFrame {
struct Appended { // placed this many rows below the previous frame
    std::int64_t offset;
    bool operator==(const Appended&) const = default;
};
struct Unreliable { // rejected; the reason is shown to the user
    StitchRejection reason;
    bool operator==(const Unreliable&) const = default;
};
struct Buffered { // kept for sticky band detection, or until a step is measured; nothing placed yet
    bool operator==(const Buffered&) const = default;
};
struct ReachedEnd { // the content between the bands did not change
    bool operator==(const ReachedEnd&) const = default;
};
} // namespace StitchFrame

using StitchFrameOutcome = std::variant<StitchFrame::Appended, StitchFrame::Unreliable, StitchFrame::Buffered,
                                        StitchFrame::ReachedEnd>;

struct StitchResult {
    std::int64_t rows = 0;
    std::int64_t width = 0;
    std::int64_t frameCount = 0;
    StickyBands stickyBands;
    StickyColumns stickyColumns;
    std::vector<std::string> warnings;
    std::vector<std::int64_t> offsets;
    // Why the page was left incomplete (a limit reached, a frame that could not be kept), when it was:
    // the one warning the user must hear. It is among `warnings` too.
    std::optional<std::string> incomplete = std::nullopt;

    [[nodiscard]] bool isEmpty() const { return rows == 0; }
    bool operator==(const StitchResult&) const = default;
};

// How a session's scratch canvas maps its file; tests shrink the window and inject reservation failures.
struct StitchScratch {
    std::int64_t windowBytes = 64 * 1024 * 1024;
    StitchCanvas::SpaceReservation reservation;
};

// Joins the frames of one scrolling capture into one tall image: buffers the first frames to find a fixed
// header and footer (and fixed columns at the sides), then aligns every frame with the previous one,
// verifies the offset on full-resolution gray pixels and pastes it into the scratch canvas. A rejected
// frame changes nothing.
class StitchSession final {
public:
    using Scratch = StitchScratch;

    [[nodiscard]] static std::expected<std::unique_ptr<StitchSession>, StitchCanvasError>
    create(const QImage& firstFrame, PixelScale pixelScale, const StitchConfiguration& configuration = {},
           Scratch scratch = {});

    StitchSession(const StitchSession&) = delete;
    StitchSession& operator=(const StitchSession&) = delete;

    StitchFrameOutcome add(const QImage& frame);
    // The same, for a frame whose gray rows the caller has already (as GrayFrame::from converts them);
    // they are copied, so the caller keeps its own.
    StitchFrameOutcome add(const QImage& frame, const GrayFrame& gray);
    // The same, the gray rows handed over instead of copied. The session keeps them as long as it keeps the
    // frame; latestGray() shows them meanwhile.
    StitchFrameOutcome add(const QImage& frame, GrayFrame&& gray);
    // A frame the caller knows lies `offset` rows below the previous one, as when the page scrolled by a
    // known distance and the picture stayed the same (a blank stretch). Placed when the overlap agrees.
    // Only once the session has settled; before that the frame is `unreliable`.
    StitchFrameOutcome addMoved(const QImage& frame, std::int64_t offset);
    void note(std::string warning) { warnings_.push_back(std::move(warning)); }
    // A warning that the rest of the page was left out, and why; the first one is the result's
    // `incomplete`.
    void noteIncomplete(std::string why);
    // The canvas is full: said once, however often it is found.
    void noteLimitReached();
    StitchResult finish();

    // The stitched rows as one image; no value when there are none or more than 65,535.
    [[nodiscard]] std::expected<std::optional<RasterImage>, StitchCanvasError> makeImage() {
        return canvas_->makeImage(pixelScale_);
    }
    [[nodiscard]] std::expected<void, PNGEncodingError> writePNG(const std::filesystem::path& path) {
        return canvas_->writePNG(path);
    }

    [[nodiscard]] StitchCanvas& canvas() { return *canvas_; }
    [[nodiscard]] const StitchCanvas& canvas() const { return *canvas_; }
    [[nodiscard]] StickyBands stickyBands() const { return stickyBands_; }
    [[nodiscard]] StickyColumns stickyColumns() const { return stickyColumns_; }
    [[nodiscard]] std::int64_t frameCount() const { return frameCount_; }
    [[nodiscard]] const std::vector<std::string>& warnings() const { return warnings_; }
    [[nodiscard]] std::int64_t documentOffset() const { return documentOffset_; }
    [[nodiscard]] const std::vector<std::int64_t>& offsets() const { return offsets_; }
    // The step the pixels have shown so far (the median of the joins that rows which clearly change
    // agreed on); none before the first such join.
    [[nodiscard]] std::optional<std::int64_t> measuredStep() const;
    [[nodiscard]] PixelScale pixelScale() const { return pixelScale_; }
    [[nodiscard]] std::int64_t frameHeight() const { return frameHeight_; }
    [[nodiscard]] bool isSettled() const { return settled_; }
    // The gray rows of the latest frame the session holds, buffered or placed: the one the next frame is
    // compared with.
    [[nodiscard]] const GrayFrame& latestGray() const;
    // The pixel buffer of a gray frame the session let go of, for the caller's next frame; empty when there
    // is none.
    [[nodiscard]] std::vector<std::uint8_t> takeSpareGray() { return std::move(spareGrayPixels_); }

private:
    struct PendingFrame {
        // None for the first frame once the canvas has its rows (StitchCanvas::writeAhead): while the first
        // frames wait for the bands, one fewer is held, and its rows are written off the caller's thread.
        std::optional<FramePixels> pixels;
        GrayFrame gray;
        RowDescriptors descriptors;
    };

    StitchSession(std::unique_ptr<StitchCanvas> canvas, PendingFrame first, PixelScale pixelScale,
                  const StitchConfiguration& configuration);

    // A frame joined on flat rows alone before any step was measured, with its gray rows as compared.
    struct Waiting {
        FramePixels pixels;
        DescribedFrame compared;
        std::int64_t offset; // the one the join chose
    };

    StitchFrameOutcome addDescribed(FramePixels pixels, DescribedFrame described);
    StitchFrameOutcome flush();
    // The first frame's sticky columns as the canvas holds them, and their ground; false when unreadable.
    bool keepFirstColumns();
    // The frames are compared and pasted whole again.
    enum class KeepCompared { no, yes }; // yes: the caller still reads the frame compared on, and lets go
    void dropColumns(KeepCompared keep = KeepCompared::no);
    // On success the new frame becomes the previous one and `gray` receives the frame it replaced.
    StitchFrameOutcome commit(const FramePixels& frame, GrayFrame& gray, RowDescriptors& descriptors,
                              std::optional<std::int64_t> knownOffset = std::nullopt);
    // Pastes a frame `offset` rows below the one placed before it (`previous`, as compared).
    StitchFrameOutcome place(const FramePixels& frame, const GrayFrame& previous, const GrayFrame& next,
                             std::int64_t offset, const std::optional<ScrollAlignment>& alignment);
    // Places the waiting frames, each at `step` where its overlap agrees there, else where its join chose.
    StitchFrameOutcome placeWaiting(std::optional<std::int64_t> step);
    // The frame as pasted: its sticky columns as the page has them, once, above their own ground.
    [[nodiscard]] std::optional<FramePixels> withPageColumns(const FramePixels& frame,
                                                             std::int64_t placedAt) const;
    [[nodiscard]] const GrayFrame& comparedGray() const {
        return previousInner_ ? previousInner_->gray : *previousGray_;
    }
    [[nodiscard]] const RowDescriptors& comparedDescriptors() const {
        return previousInner_ ? previousInner_->descriptors : *previousDescriptors_;
    }
    [[nodiscard]] bool isStationary(const GrayFrame& previous, const GrayFrame& next,
                                    const RowDescriptors& previousDescriptors,
                                    const RowDescriptors& nextDescriptors) const;
    [[nodiscard]] std::optional<std::int64_t> resolveOffset(const std::optional<ScrollAlignment>& alignment,
                                                            const GrayFrame& previous, const GrayFrame& next,
                                                            const RowDescriptors& previousDescriptors,
                                                            const RowDescriptors& nextDescriptors,
                                                            bool& shown) const;
    // The first row from the top band down that differs between the two frames at the same place.
    [[nodiscard]] std::int64_t unmovedTop(const GrayFrame& previous, const GrayFrame& next) const;
    // The first row of `next`, placed `offset` rows below `previous`, that is pasted.
    [[nodiscard]] std::int64_t pasteTop(const GrayFrame& previous, const GrayFrame& next,
                                        std::int64_t offset) const;
    [[nodiscard]] std::string limitText() const;

    std::unique_ptr<StitchCanvas> canvas_;
    StickyBands stickyBands_;
    std::int64_t frameCount_ = 0;
    std::vector<std::string> warnings_;
    std::optional<std::string> incomplete_;
    std::int64_t documentOffset_ = 0;
    std::vector<std::int64_t> offsets_;
    std::vector<std::int64_t> shownOffsets_;  // those that rows which clearly change agreed on
    std::vector<std::int64_t> bufferedSteps_; // the same, between the frames buffered at the start
    const StitchConfiguration configuration_;
    const PixelScale pixelScale_;
    const std::int64_t width_;
    const std::int64_t frameHeight_;
    std::vector<PendingFrame> pending_;
    bool settled_ = false;
    bool warnedFull_ = false;
    std::optional<GrayFrame> previousGray_;
    std::vector<std::uint8_t> spareGrayPixels_; // a retired gray frame's buffer, reused for the next one
    std::optional<RowDescriptors> previousDescriptors_;
    StickyColumns stickyColumns_;
    // With sticky columns, the latest frame between them, as frames are compared; previousGray_ keeps the
    // whole of it.
    std::optional<DescribedFrame> previousInner_;
    // Per canvas row from the top band to the first frame's bottom band: the first frame's left columns,
    // then its right ones, as RGBA; and the row that fills those columns below that.
    std::vector<std::uint8_t> firstColumns_;
    std::vector<std::uint8_t> columnGround_;
    // The columns stayed put in the first frames, but nothing beside them showed a step yet.
    bool columnsOnTrust_ = false;
    // The frame placed last, as compared, while later ones wait.
    std::optional<DescribedFrame> waitingAnchor_;
    std::vector<Waiting> waiting_;
};

} // namespace kp
