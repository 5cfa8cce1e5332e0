#pragma once
// The per-row filters of PNG's filter method 0, as an encoder applies them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kp {

class PNGRowFilter {
public:
    enum class Choice {
        all,      // the five filters, the one with the smallest sum of the bytes read as signed
        noneOrUp, // only None and Up: Up when its sum is strictly smaller than None's sum of the bytes as
                  // they are
    };

    // `bytesPerPixel` is 3 (RGB) or 4 (RGBA); rows are `rowBytes` long.
    PNGRowFilter(std::size_t rowBytes, int bytesPerPixel, Choice choice);

    // Filters `row` against the row handed in before it (zeros before the first): the filter type byte
    // followed by the filtered bytes, rowBytes + 1 in all. The span is valid until the next call.
    [[nodiscard]] std::span<const std::uint8_t> filter(const std::uint8_t* row);

    // Makes `row` the one above the next row filtered, as when the rows are filtered from the middle of
    // an image.
    void follow(const std::uint8_t* row);

private:
    std::size_t rowBytes_;
    int bytesPerPixel_;
    Choice choice_;
    std::vector<std::uint8_t> previous_;
    std::vector<std::uint8_t> candidate_; // the filtered row being tried
    std::vector<std::uint8_t> best_;      // the best one so far
};

} // namespace kp
