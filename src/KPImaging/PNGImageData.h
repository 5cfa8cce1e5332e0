#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kp {

// The compressed image data of a PNG: filtered rows in, the zlib stream out in pieces of about
// `pieceBytes`, each to become one IDAT chunk. Memory is bounded by the piece size, whatever the height.
class PNGImageData {
public:
    struct Compression {
        int level = Z_DEFAULT_COMPRESSION;
        int strategy = Z_DEFAULT_STRATEGY;
    };
    // Receives each piece; false stops the compression, which then fails.
    using PieceSink = std::function<bool(std::span<const std::uint8_t>)>;

    static constexpr std::size_t pieceBytes = 65536;

    explicit PNGImageData(PieceSink sink);
    ~PNGImageData();
    PNGImageData(const PNGImageData&) = delete;
    PNGImageData& operator=(const PNGImageData&) = delete;

    // False when the compressor does not start.
    [[nodiscard]] bool start(Compression compression);
    // False when the compressor or the sink failed; nothing more may be added then.
    [[nodiscard]] bool add(std::span<const std::uint8_t> filteredRow);
    // Ends the stream and hands over the last piece.
    [[nodiscard]] bool finish();

private:
    bool compress(int flush, int* status);

    PieceSink sink_;
    z_stream stream_{};
    bool started_ = false;
    uLong adler_ = 0;
    std::vector<std::uint8_t> pending_;
    std::size_t pendingSize_ = 0;
};

} // namespace kp
