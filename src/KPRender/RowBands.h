#pragma once
// Work over the rows of an image spread across a few threads, for passes too large for one core to
// finish soon: copying a raster, drawing annotations over it.

#include <functional>
#include <vector>

namespace kp::RowBands {

// Rows first ... first + count - 1 of an image.
struct Band {
    int first = 0;
    int count = 0;
    friend bool operator==(const Band&, const Band&) = default;
};

// How many bands a pass is split into: the machine's cores, up to a few.
[[nodiscard]] int threads();

// rows cut into about `bands` contiguous bands, top to bottom, none shorter than `minimumRows` unless
// rows is; none for no rows.
[[nodiscard]] std::vector<Band> split(int rows, int bands, int minimumRows);

// Calls `work(band)` for every band, side by side on several threads (one band runs on the calling
// thread), and returns when all are done.
void forEach(const std::vector<Band>& bands, const std::function<void(const Band&)>& work);

} // namespace kp::RowBands
