#pragma once

#include "KPGeometry/PixelScale.h"
#include "KPImaging/PixelView.h"
#include "KPImaging/RasterImage.h"
#include "KPStitch/ScratchPageToucher.h"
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

    std::uint8_t* pointer(std::int64_t offset, std::int64_t length, bool forWriting);
    void unmapWindow();
    // Writes RGBA rows without padding through the file descriptor; false (with lastError_) on failure.
    bool writeFresh(const PixelView& rows, std::int64_t atRow);
    // Tells the toucher where the writes are and how far the space is reserved.
    void touchAhead();

    struct Mapping {
        std::int64_t offset;
        std::int64_t length;
        std::uint8_t* base;
        bool reserved;
    };

    const std::int64_t width_;
    const std::int64_t capacity_;
    std::int64_t filledRows_ = 0;
    std::optional<std::string> lastError_;
    int descriptor_;
    const std::int64_t byteCount_;
    std::filesystem::path path_;
    std::optional<Mapping> window_;
    std::int64_t preferredWindowBytes_;
    SpaceReservation reservation_;
    std::unique_ptr<ScratchPageToucher> toucher_;
};

} // namespace kp
