#pragma once

#include "KPGeometry/PixelScale.h"
#include "KPImaging/PixelView.h"
#include "KPImaging/RasterImage.h"
#include "KPStitch/FramePixels.h"
#include "KPStitch/ScratchPageToucher.h"
#include "KPStitch/ScratchRowWriter.h"
#include "KPStitch/StickyBands.h"
#include "KPStitch/StreamingPNGEncoder.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kp {

class StitchCanvasError {
public:
    enum class Code { couldNotAllocate, invalidSize };

    [[nodiscard]] static StitchCanvasError couldNotAllocate(std::string reason) {
        return {Code::couldNotAllocate, std::move(reason)};
    }
    [[nodiscard]] static StitchCanvasError invalidSize() { return {Code::invalidSize, {}}; }

    [[nodiscard]] Code code() const { return code_; }
    [[nodiscard]] const std::string& detail() const { return detail_; }
    [[nodiscard]] std::string message() const;

    bool operator==(const StitchCanvasError&) const = default;

private:
    StitchCanvasError(Code code, std::string detail) : code_(code), detail_(std::move(detail)) {}
    Code code_;
    std::string detail_;
};

// The tall image a scrolling capture builds up: premultiplied RGBA rows in a scratch file that is unlinked
// as soon as it is open, of which only one window is mapped at a time. Up to `capacity` rows.
class StitchCanvas final {
public:
    // Runs before a byte range of the scratch file is mapped; returns 0 or an errno value, which fails the
    // mapping. For writing it reserves the range's blocks (posix_fallocate), so that a full disk shows as an
    // error here and never as SIGBUS on a write through the mapping. Reading needs no reservation: rows
    // already pasted stay readable on a full disk. Tests replace it to simulate failures.
    using SpaceReservation =
        std::function<int(int fd, std::int64_t offset, std::int64_t length, bool forWriting)>;

    enum class PasteResult {
        pasted,        // every row between the bands was placed
        truncated,     // the canvas filled up: the first rows after the top band were placed, the rest not
        noRoom,        // the canvas is full below the requested row: nothing placed
        rejected,      // nothing lies between the bands, the width differs, or the row is above the canvas
        mappingFailed, // the scratch file could not be mapped (see lastError); nothing placed
    };

    [[nodiscard]] static std::expected<std::unique_ptr<StitchCanvas>, StitchCanvasError>
    create(std::int64_t width, std::int64_t capacity, std::int64_t windowBytes,
           SpaceReservation reservation = {});

    ~StitchCanvas();
    StitchCanvas(const StitchCanvas&) = delete;
    StitchCanvas& operator=(const StitchCanvas&) = delete;

    [[nodiscard]] std::int64_t width() const { return width_; }
    [[nodiscard]] std::int64_t capacity() const { return capacity_; }
    // Rows placed so far, a held frame's included.
    [[nodiscard]] std::int64_t filledRows() const { return filledRows_; }
    [[nodiscard]] std::int64_t bytesPerRow() const { return width_ * 4; }
    [[nodiscard]] bool isFull() const { return filledRows_ >= capacity_; }
    // The system's description of the last failed mapping; never cleared.
    [[nodiscard]] const std::optional<std::string>& lastError() const { return lastError_; }
    // The scratch file's name; no file of that name remains on disk.
    [[nodiscard]] const std::filesystem::path& scratchPath() const { return path_; }

    // Places frame rows top … height − bottom − 1 on canvas rows atRow + top …; a later frame replaces
    // the lower part of an earlier one where they overlap.
    PasteResult paste(const PixelView& frame, std::int64_t atRow, StickyBands sticky);

    // The same placement for the frames of a scroll, each below the one before: the canvas holds on to the
    // frame (sharing its pixels) and writes its rows to the file only once no later frame can cover them,
    // when the next frame is placed below them or the canvas is read. A row the next frame replaces is then
    // never written nor compared at all. The space for the whole frame is reserved at once, so a full disk
    // shows on the frame that meets it.
    PasteResult pasteHeld(FramePixels frame, std::int64_t atRow, StickyBands sticky);
    // Writes the rows of the frame held by pasteHeld, if any, after those queued for earlier frames; a
    // failure keeps it held.
    [[nodiscard]] std::expected<void, StitchCanvasError> writeHeldRows();

    // For the first frame of a scroll, which waits for later ones before it is placed: its rows go to the
    // file now, on the writer's thread, so that the frame need not be held meanwhile, and
    // pasteWrittenAhead() later places them as pasteHeld(frame, 0, none) would. Only on a canvas nothing
    // was written to; false, with nothing written, when the space cannot be reserved now.
    bool writeAhead(const FramePixels& frame);
    PasteResult pasteWrittenAhead();

    // Hands row y (0 … capacity − 1) to the callback: width × 4 bytes of premultiplied RGBA. When the row
    // cannot be mapped the callback is not called and the canvas's error is returned.
    std::expected<void, StitchCanvasError>
    withRow(std::int64_t y, const std::function<void(std::span<const std::uint8_t>)>& body);

    // The filled rows as one premultiplied RGBA image; no value (and no error) when there are none or more
    // than 65,535 of them.
    [[nodiscard]] std::expected<std::optional<RasterImage>, StitchCanvasError>
    makeImage(PixelScale pixelScale);

    // The filled rows as a PNG file, streamed row by row.
    [[nodiscard]] std::expected<void, PNGEncodingError> writePNG(const std::filesystem::path& path);

    static constexpr std::int64_t largestImageRows = 65535;

private:
    StitchCanvas(std::int64_t width, std::int64_t capacity, std::int64_t windowBytes, int fd,
                 std::filesystem::path path, SpaceReservation reservation, bool defaultReservation);

    struct Placement {
        std::int64_t destination; // first canvas row
        std::int64_t first;       // first frame row
        std::int64_t rows;
        bool truncated;
    };
    // Where paste puts a frame's rows, or why it puts none.
    [[nodiscard]] std::expected<Placement, PasteResult> place(const PixelView& frame, std::int64_t atRow,
                                                              StickyBands sticky) const;
    // Writes frame rows first … first + rows − 1 to canvas rows destination …, which exist.
    bool write(const PixelView& frame, std::int64_t destination, std::int64_t first, std::int64_t rows);
    // Writes the held frame's rows outside canvas rows [begin, end), which another frame takes over (all
    // of them for an empty range), or with `queued` hands them to the writer's thread; false when a
    // reservation or write fails. The frame stays held.
    bool writeHeldOutside(std::int64_t begin, std::int64_t end, bool queued);
    // Reserves canvas rows destination … for frame rows first … and queues their write.
    bool queue(const FramePixels& frame, std::int64_t destination, std::int64_t first, std::int64_t rows);
    std::uint8_t* pointer(std::int64_t offset, std::int64_t length, bool forWriting);
    // Makes the scratch file at least `end` bytes long; 0 or an errno value.
    int growFile(std::int64_t end);
    // Grows the file and reserves [begin, preferredEnd), or [begin, neededEnd) when the first is past the
    // file-size limit; where the reservation ends, or nothing (with lastError_).
    std::optional<std::int64_t> reserveForWriting(std::int64_t begin, std::int64_t preferredEnd,
                                                  std::int64_t neededEnd);
    void unmapWindow();
    // Tells the toucher where the writes are and how far the space is reserved.
    void touchAhead();

    struct Mapping {
        std::int64_t offset;
        std::int64_t length;
        std::uint8_t* base;
        std::int64_t reservedEnd; // the window's bytes from offset up to here are reserved for writing
    };

    struct Held {
        FramePixels frame;
        std::int64_t first; // the frame row shown on canvas row begin
        std::int64_t begin;
        std::int64_t end;
    };

    const std::int64_t width_;
    const std::int64_t capacity_;
    std::int64_t filledRows_ = 0;
    // Rows the file holds: those of a held frame are not among them. Rows from here on have never been
    // written and are zero in the file.
    std::int64_t writtenRows_ = 0;
    std::optional<Held> held_;
    std::optional<Placement> ahead_; // the rows writeAhead() queued, until they are placed
    std::optional<std::string> lastError_;
    int descriptor_;
    const std::int64_t byteCount_;
    std::int64_t fileBytes_ = 0; // the scratch file is at least this long (it grows with the rows)
    std::filesystem::path path_;
    std::optional<Mapping> window_;
    std::int64_t preferredWindowBytes_;
    SpaceReservation reservation_;
    std::unique_ptr<ScratchPageToucher> toucher_;
    std::unique_ptr<ScratchRowWriter> writer_;
};

} // namespace kp
