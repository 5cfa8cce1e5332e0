#pragma once
// The image data of a PNG compressed in bands of rows, side by side on several threads, joined into the
// one zlib stream the format asks for. Each band is compressed whole as raw deflate that starts without
// history; all but the last then lose their final-block mark and end on a byte boundary (an empty stored
// block, as a sync flush leaves it), so the bands follow one another as they are, and the Adler-32 of
// the whole is combined from the bands'. Starting without history costs a little at each band's start
// against one stream, and lets a band be tried with the adaptive filters and unfiltered at the same
// time: the smaller of the two is kept, band by band.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kp::PNGBandedDeflate {

// Writes stored row `y` (the pixels as the file holds them, rowBytes long) to `out`. Called from several
// threads at once, for different rows.
using RowSource = std::function<void(std::size_t y, std::uint8_t* out)>;

struct Layout {
    std::size_t rowBytes = 0;
    std::size_t height = 0;
    int bytesPerPixel = 4;
};

struct Options {
    // The whole-buffer compressor's level, 1 to 12.
    int level = 6;
    // Also try every band unfiltered, keeping whichever is smaller.
    bool tryUnfiltered = true;
    // Rows a band holds; 0 chooses from the size and the machine's cores.
    std::size_t bandRows = 0;
};

// How many rows a band holds when Options::bandRows is 0: the image in as many bands as there are
// threads for it, none under about a megabyte unless the image is smaller.
[[nodiscard]] std::size_t bandRowsFor(const Layout& layout);

// The zlib stream of the image's filtered rows; nothing when the compressor fails.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> compress(const Layout& layout, const RowSource& rows,
                                                                const Options& options);

} // namespace kp::PNGBandedDeflate
