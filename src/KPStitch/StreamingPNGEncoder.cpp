/*
 * Writes a PNG file one row at a time, so the whole image never has to be in memory here. Each row
 * is fetched from the caller's provider into a reused RGBA buffer, stripped of alpha when the
 * image is opaque, filtered and compressed; each compressed piece goes out as its own IDAT chunk.
 * The order is fixed by the format: signature, IHDR, image data, IEND. The first error ends the
 * work and is returned, and what was written until then stays in the file.
 */
#include "KPStitch/StreamingPNGEncoder.h"

#include "KPBase/FileDescriptor.h"
#include "KPBase/FileWriting.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <optional>

namespace kp {

// For a failed write the detail is only the end of the sentence; for system and row errors it is
// already the whole text.
std::string PNGEncodingError::message() const {
    switch (code_) {
    case Code::writeFailed:
        return "Could not write the file: " + detail_;
    case Code::invalidSize:
        return "The image has no pixels to write.";
    case Code::compressionFailed:
        return "The image could not be compressed.";
    case Code::systemError:
    case Code::rowFailed:
        return detail_;
    }
    return {};
}

namespace CRC32 {

std::uint32_t update(std::uint32_t checksum, std::span<const std::uint8_t> bytes) {
    // zlib answers 0 for a null buffer, whatever the running value; an empty piece leaves it alone.
    if (bytes.empty()) return checksum;
    // The running value is a finished CRC, so a checksum can be continued piece by piece without
    // keeping the earlier bytes.
    return static_cast<std::uint32_t>(crc32_z(checksum, bytes.data(), bytes.size()));
}

std::uint32_t checksum(std::span<const std::uint8_t> bytes) {
    return update(0, bytes);
}

} // namespace CRC32

// Most significant byte first, as PNG stores numbers: 0x01020304 is appended as 01 02 03 04.
void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 24));
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void PNGRowSink::operator()(std::span<const std::uint8_t> bytes) {
    // A row of the wrong length is made to fit: with a 12-byte row, 8 bytes given are followed by
    // 4 zeros, and 16 given are cut to 12.
    const std::size_t copied = bytes.data() ? std::min(bytes.size(), row_.size()) : 0;
    if (copied > 0) std::memcpy(row_.data(), bytes.data(), copied);
    std::memset(row_.data() + copied, 0, row_.size() - copied);
    called_ = true;
}

// Runs the provider for one row with a sink over the current row buffer.
class PNGRowCollector {
public:
    static std::expected<void, std::string> collect(const StreamingPNGEncoder::RowProvider& row,
                                                    std::int64_t y, std::span<std::uint8_t> into) {
        PNGRowSink sink(into);
        auto result = row(y, sink);
        // The buffer still holds the previous row, which would be repeated if the provider never
        // called the sink; zeros make the row transparent black instead.
        if (!sink.called_) std::memset(into.data(), 0, into.size());
        return result;
    }
};

namespace {

class ChunkWriter {
public:
    ChunkWriter(int fd) : fd_(fd) {}

    std::expected<void, PNGEncodingError> writeAll(const std::uint8_t* bytes, std::size_t count) {
        if (const std::error_code error = files::writeAll(fd_, std::as_bytes(std::span(bytes, count))))
            return std::unexpected(PNGEncodingError::systemError(error.message()));
        return {};
    }

    // The length counts the payload alone, while the CRC covers the type and the payload but not
    // the length. An empty payload therefore still takes 12 bytes: length, type and CRC.
    std::expected<void, PNGEncodingError> writeChunk(const char (&type)[5],
                                                     std::span<const std::uint8_t> payload) {
        std::array<std::uint8_t, 8> header{};
        const auto length = static_cast<std::uint32_t>(payload.size());
        for (int i = 0; i < 4; ++i)
            header[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        // Copies the four letters without the terminating null that makes the array five long.
        std::memcpy(header.data() + 4, type, 4);
        const std::uint32_t crc = CRC32::update(CRC32::checksum(std::span(header).subspan(4)), payload);
        std::array<std::uint8_t, 4> trailer{};
        for (int i = 0; i < 4; ++i)
            trailer[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        if (auto r = writeAll(header.data(), header.size()); !r) return r;
        if (auto r = writeAll(payload.data(), payload.size()); !r) return r;
        return writeAll(trailer.data(), trailer.size());
    }

private:
    int fd_;
};

std::expected<void, PNGEncodingError> writeImageData(std::int64_t width, std::int64_t height,
                                                     ChunkWriter& out,
                                                     const StreamingPNGEncoder::RowProvider& row,
                                                     const StreamingPNGEncoder::Options& options) {
    const auto pixels = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> current(4 * pixels, 0);
    std::vector<std::uint8_t> packed(options.opaque ? 3 * pixels : 0);
    PNGRowFilter filter(options.opaque ? 3 * pixels : 4 * pixels, options.opaque ? 3 : 4, options.filters);

    // The callback can only answer true or false, so the write error is kept here; `failed` falls
    // back to a compression error when none was recorded.
    std::optional<PNGEncodingError> failure;
    PNGImageData data([&](std::span<const std::uint8_t> piece) {
        if (auto r = out.writeChunk("IDAT", piece); !r) {
            failure = r.error();
            return false;
        }
        return true;
    });
    const auto failed = [&] {
        return std::unexpected(failure.value_or(PNGEncodingError::compressionFailed()));
    };
    if (!data.start(options.compression)) return failed();
    for (std::int64_t y = 0; y < height; ++y) {
        if (auto r = PNGRowCollector::collect(row, y, current); !r)
            return std::unexpected(PNGEncodingError::rowFailed(r.error()));
        const std::uint8_t* bytes = current.data();
        // Drops every fourth byte: for two pixels, bytes 0–2 and 4–6 become bytes 0–5. The filter
        // was set up for the same 3 bytes per pixel.
        if (options.opaque) {
            for (std::size_t x = 0; x < pixels; ++x)
                std::memcpy(packed.data() + 3 * x, current.data() + 4 * x, 3);
            bytes = packed.data();
        }
        if (!data.add(filter.filter(bytes))) return failed();
    }
    if (!data.finish()) return failed();
    return {};
}

} // namespace

std::expected<void, PNGEncodingError> StreamingPNGEncoder::encode(std::int64_t width, std::int64_t height,
                                                                  const std::filesystem::path& path,
                                                                  const RowProvider& row,
                                                                  const Options& options) {
    // PNG sizes are 31-bit; anything larger would not be a readable file.
    constexpr std::int64_t largestSide = 0x7FFFFFFF;
    // The tighter limit on the width, 536,870,911, keeps the 4 bytes per pixel of a row within 31
    // bits too. Checking before the file is opened leaves an existing file untouched when the size
    // is refused.
    if (width < 1 || height < 1 || width > largestSide / 4 || height > largestSide)
        return std::unexpected(PNGEncodingError::invalidSize());

    // An error while closing is ignored: the file keeps what was written either way.
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) return std::unexpected(PNGEncodingError::writeFailed(path.filename().string()));
    ChunkWriter out(file.get());

    static constexpr std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (auto r = out.writeAll(signature, sizeof signature); !r) return r;
    // The IHDR payload is 13 bytes: two 4-byte sizes and five single bytes. Its colour type, 2 or
    // 6, must agree with the 3 or 4 bytes per pixel that writeImageData packs, so both follow
    // `options.opaque`.
    std::vector<std::uint8_t> header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    // 8 bits, RGB or RGBA, deflate, adaptive filters, no interlace
    header.insert(header.end(), {8, static_cast<std::uint8_t>(options.opaque ? 2 : 6), 0, 0, 0});
    if (auto r = out.writeChunk("IHDR", header); !r) return r;
    if (auto r = writeImageData(width, height, out, row, options); !r) return r;
    return out.writeChunk("IEND", {});
}

} // namespace kp
