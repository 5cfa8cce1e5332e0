/*
 * Turns pictures into one gray byte per pixel and measures how far two such pictures differ. The
 * conversions from an image first obtain a pixel view and then share the one routine that fills
 * the buffer. Frame comparisons work row by row through GrayMath, where each measure rests on the
 * same sum of absolute differences. That sum is averaged either over the whole row or over spans
 * of columns, of which the largest or smallest mean is kept.
 */
#include "KPStitch/GrayFrame.h"

#include "KPImaging/GrayConversion.h"
#include "KPImaging/RasterImage.h"
#include "KPStitch/FramePixels.h"
#include "KPStitch/RowRanges.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

namespace kp {

namespace {} // namespace

GrayFrame::GrayFrame(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
    // Checks the member, since the parameter has already been moved from. The check vanishes when
    // NDEBUG is defined, yet row() relies on this size for its pointer arithmetic.
    assert(width_ >= 0 && height_ >= 0 && static_cast<std::uint64_t>(width_ * height_) == pixels_.size());
}

GrayFrame GrayFrame::from(const PixelView& frame, std::vector<std::uint8_t> storage) {
    const std::int64_t width = frame.width();
    const std::int64_t height = frame.height();
    std::vector<std::uint8_t> pixels = std::move(storage);
    // Allocates only if the handed-in buffer has too little capacity. It must come before data()
    // is taken below, because growing may move the buffer.
    pixels.resize(static_cast<std::size_t>(width * height)); // every byte is written below
    forRowRanges(height, width * 4, [&](std::int64_t begin, std::int64_t end) {
        GrayConversion::convertRows(frame, pixels.data(), begin, end);
    });
    return GrayFrame(width, height, std::move(pixels));
}

GrayFrame GrayFrame::columns(std::int64_t first, std::int64_t end) const {
    // The clamped `first` is the lower bound for `end`, so a reversed range becomes empty: with
    // first 40 and end 10, end becomes 40 and the width 0.
    first = std::clamp<std::int64_t>(first, 0, width_);
    end = std::clamp<std::int64_t>(end, first, width_);
    const std::int64_t width = end - first;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height_));
    for (std::int64_t y = 0; y < height_; ++y)
        std::memcpy(pixels.data() + y * width, row(y) + first, static_cast<std::size_t>(width));
    return GrayFrame(width, height_, std::move(pixels));
}

std::optional<GrayFrame> GrayFrame::from(const QImage& image) {
    const auto readable = FramePixels::from(image);
    if (!readable) return std::nullopt;
    return from(readable->view());
}

std::optional<GrayFrame> GrayFrame::from(const RasterImage& image) {
    const auto view = image.pixelView();
    if (!view) return std::nullopt;
    return from(*view);
}

std::vector<std::uint8_t> GrayFrame::releasePixels() && {
    // Zeroing the size keeps width × height equal to the pixel count once the buffer has been
    // moved out.
    width_ = 0;
    height_ = 0;
    return std::move(pixels_);
}

bool GrayFrame::matches(const GrayFrame& other, double tolerance) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    // Two empty frames do not match here, although operator== calls them equal.
    if (height_ <= 0 || width_ <= 0) return false;
    // Integer division gives between 48 and 95 samples for taller frames: height 1000 gives step
    // 20 and 50 rows, height 95 gives step 1 and all 95.
    const std::int64_t step = height_ < 48 ? 1 : height_ / 48;
    double total = 0;
    std::int64_t sampled = 0;
    for (std::int64_t y = 0; y < height_; y += step) {
        total += GrayMath::rowDifference(row(y), other.row(y), width_);
        ++sampled;
    }
    return tolerance >= total / static_cast<double>(sampled);
}

std::int64_t GrayFrame::changedRuns(const GrayFrame& other, std::int64_t first, std::int64_t end,
                                    double level, std::int64_t enough) const {
    // Frames of different widths have no comparable rows, so they report the full count at once.
    if (width_ != other.width_) return enough;
    first = std::max<std::int64_t>(0, first);
    end = std::min({end, height_, other.height_});
    std::int64_t runs = 0;
    bool inRun = false;
    for (std::int64_t y = first; y < end && runs < enough; ++y) {
        const bool changed = GrayMath::localDifference(row(y), other.row(y), width_) > level;
        // Only the first row of a run counts: changed, changed, equal, changed gives 2.
        if (changed && !inRun) ++runs;
        inRun = changed;
    }
    return runs;
}

namespace GrayMath {

std::uint64_t absoluteDifference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t count) {
    // Blocks small enough for a 32-bit sum keep the inner loop in the form compilers turn into SAD
    // instructions.
    std::uint64_t total = 0;
    // A full block sums to at most 65,536 × 255 = 16,711,680, which fits 32 bits.
    constexpr std::int64_t block = 1 << 16;
    for (std::int64_t start = 0; start < count; start += block) {
        const std::int64_t end = std::min(count, start + block);
        std::uint32_t sum = 0;
        for (std::int64_t i = start; i < end; ++i) {
            const int d = int(a[i]) - int(b[i]);
            sum += static_cast<std::uint32_t>(d < 0 ? -d : d);
        }
        total += sum;
    }
    return total;
}

double rowDifference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t width) {
    if (width <= 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(absoluteDifference(a, b, width)) / static_cast<double>(width);
}

namespace {

// Hands the mean absolute difference per pixel of every span of `spanColumns` columns to `visit`; the last
// span takes a remainder too narrow to stand alone.
template <class Visit>
void forSpans(const std::uint8_t* a, const std::uint8_t* b, std::int64_t width, Visit visit) {
    for (std::int64_t start = 0; start < width;) {
        std::int64_t end = std::min(width, start + spanColumns);
        // With width 70 the second span would end at 64 and leave 6 columns, fewer than 16, so it
        // runs from 32 to 70. With width 80 the remaining 16 columns form their own span.
        if (width - end < spanColumns / 2) end = width;
        const auto total = absoluteDifference(a + start, b + start, end - start);
        visit(static_cast<double>(total) / static_cast<double>(end - start));
        start = end;
    }
}

} // namespace

double localDifference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t width) {
    double largest = 0.0;
    forSpans(a, b, width, [&](double d) { largest = std::max(largest, d); });
    return largest;
}

double evenDifference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t width) {
    // Without this, no span would be visited and the result would stay infinite.
    if (width <= 0) return 0.0;
    double least = std::numeric_limits<double>::infinity();
    forSpans(a, b, width, [&](double d) { least = std::min(least, d); });
    return least;
}

} // namespace GrayMath

} // namespace kp
