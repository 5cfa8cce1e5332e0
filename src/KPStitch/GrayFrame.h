#pragma once

#include "KPImaging/PixelView.h"

#include <cstdint>
#include <optional>
#include <vector>

class QImage;

namespace kp {

class RasterImage;

// A capture reduced to one 8-bit luminance byte per pixel, row-major, top row first, rows back to back.
// This is what the stitcher compares to decide whether frames are equal and whether an offset is right.
class GrayFrame {
public:
    // Precondition: width × height == pixels.size().
    GrayFrame(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels);

    // Luminance of the premultiplied components (as if drawn over black). `storage` may hand in the buffer
    // of a frame no longer needed, which spares a fresh allocation.
    [[nodiscard]] static GrayFrame from(const PixelView& frame, std::vector<std::uint8_t> storage = {});
    // No frame for an image without pixels.
    [[nodiscard]] static std::optional<GrayFrame> from(const QImage& image);
    // The raster image's bitmap; its pixel scale plays no part.
    [[nodiscard]] static std::optional<GrayFrame> from(const RasterImage& image);

    [[nodiscard]] std::int64_t width() const { return width_; }
    [[nodiscard]] std::int64_t height() const { return height_; }
    [[nodiscard]] const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    [[nodiscard]] const std::uint8_t* row(std::int64_t y) const { return pixels_.data() + y * width_; }

    // Same size and a mean difference of at most `tolerance` gray levels per pixel over about 48 rows.
    [[nodiscard]] bool matches(const GrayFrame& other, double tolerance) const;
    // How many separate runs of rows first … end − 1 differ from the same rows of `other` (of the same
    // width) by more than `level` in some span of columns (GrayMath::localDifference), counted up to
    // `enough`. A caret that blinks changes one run; short lines that moved change one for every line.
    [[nodiscard]] std::int64_t changedRuns(const GrayFrame& other, std::int64_t first, std::int64_t end,
                                           double level, std::int64_t enough) const;

    // Columns first … end − 1 of every row, as a frame of their own.
    [[nodiscard]] GrayFrame columns(std::int64_t first, std::int64_t end) const;

    // Gives up the pixel buffer for reuse; the frame is empty afterwards.
    [[nodiscard]] std::vector<std::uint8_t> releasePixels() &&;

    bool operator==(const GrayFrame&) const = default;

private:
    std::int64_t width_;
    std::int64_t height_;
    std::vector<std::uint8_t> pixels_;
};

namespace GrayMath {
// Sum of |a[i] − b[i]| over `count` bytes; the kernel behind every row comparison of the stitcher.
[[nodiscard]] std::uint64_t absoluteDifference(const std::uint8_t* a, const std::uint8_t* b,
                                               std::int64_t count);
// Mean absolute difference per pixel between two rows of `width` bytes; +∞ for a width of 0 or less.
[[nodiscard]] double rowDifference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t width);
// Columns per span that localDifference looks at: about a glyph or two of small text.
inline constexpr std::int64_t spanColumns = 32;
// The largest mean absolute difference per pixel over any span of `spanColumns` columns (the last span
// takes a remainder too narrow to stand alone). A row that changed in a few short glyphs at the edge of a
// wide area, as a terminal's numbered lines do, differs clearly here while its whole-row mean stays near
// zero; 0 for a width of 0 or less.
[[nodiscard]] double localDifference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t width);
// The smallest such mean over the spans: how much a row changed everywhere across it, as a faint line
// that moved by a row changes it and a caret or noise does not; 0 for a width of 0 or less.
[[nodiscard]] double evenDifference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t width);
} // namespace GrayMath

} // namespace kp
