#include "KPStitch/StreamingPNGEncoder.h"

#include "KPGeometry/FileDescriptor.h"
#include "KPGeometry/FileWriting.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>

namespace kp {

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
    return static_cast<std::uint32_t>(crc32_z(checksum, bytes.data(), bytes.size()));
}

std::uint32_t checksum(std::span<const std::uint8_t> bytes) {
    return update(0, bytes);
}

} // namespace CRC32

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 24));
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void PNGRowSink::operator()(std::span<const std::uint8_t> bytes) {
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
        if (!sink.called_) std::memset(into.data(), 0, into.size());
        return result;
    }
};

namespace {

class ZStream {
public:
    ZStream() = default;
    ~ZStream() {
        if (initialised_) deflateEnd(&stream);
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    bool start() {
        // Raw deflate (negative window bits): the zlib header and the Adler-32 trailer are written here.
        // The default level and strategy: on screen content with None/Up rows, Z_FILTERED and level 9 gain a
        // few per cent of size for up to ten times the time.
        initialised_ =
            deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return initialised_;
    }
    z_stream stream{};

private:
    bool initialised_ = false;
};

class ChunkWriter {
public:
    ChunkWriter(int fd) : fd_(fd) {}

    std::expected<void, PNGEncodingError> writeAll(const std::uint8_t* bytes, std::size_t count) {
        if (const std::error_code error = files::writeAll(fd_, std::as_bytes(std::span(bytes, count))))
            return std::unexpected(PNGEncodingError::systemError(error.message()));
        return {};
    }

    std::expected<void, PNGEncodingError> writeChunk(const char (&type)[5],
                                                     std::span<const std::uint8_t> payload) {
        std::array<std::uint8_t, 8> header{};
        const auto length = static_cast<std::uint32_t>(payload.size());
        for (int i = 0; i < 4; ++i)
            header[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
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

// Filter choice of one row: None unless Up gives a strictly smaller sum of the bytes read as signed.
bool prefersUp(const std::uint8_t* current, const std::uint8_t* previous, std::size_t count) {
    std::uint64_t none = 0, up = 0;
    constexpr std::size_t block = 1 << 20; // keeps the 32-bit sums below overflow
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint32_t sumNone = 0, sumUp = 0;
        for (std::size_t i = start; i < end; ++i) {
            sumNone += current[i];
            const auto d = static_cast<std::int8_t>(static_cast<std::uint8_t>(current[i] - previous[i]));
            sumUp += static_cast<std::uint32_t>(d < 0 ? -int(d) : int(d));
        }
        none += sumNone;
        up += sumUp;
    }
    return up < none;
}

constexpr std::size_t windowBytes = 65536;

std::expected<void, PNGEncodingError> writeImageData(std::int64_t width, std::int64_t height,
                                                     ChunkWriter& out,
                                                     const StreamingPNGEncoder::RowProvider& row) {
    const auto n = static_cast<std::size_t>(4 * width);
    std::vector<std::uint8_t> previous(n, 0), current(n, 0), filtered(n + 1, 0);
    // Compressed bytes collect here, straight from the compressor, until a chunk's worth is ready: at most
    // one output window on top of less than one chunk.
    std::vector<std::uint8_t> pending(2 * windowBytes + 4);
    std::size_t pendingSize = 0;
    pending[pendingSize++] = 0x78;
    pending[pendingSize++] = 0x01;

    ZStream z;
    if (!z.start()) return std::unexpected(PNGEncodingError::compressionFailed());
    uLong adler = adler32_z(0, nullptr, 0);

    auto compress = [&](int flush) -> std::expected<int, PNGEncodingError> {
        z.stream.next_out = pending.data() + pendingSize;
        z.stream.avail_out = windowBytes;
        const int status = deflate(&z.stream, flush);
        if (status == Z_STREAM_ERROR) return std::unexpected(PNGEncodingError::compressionFailed());
        const std::size_t produced = windowBytes - z.stream.avail_out;
        if (status == Z_BUF_ERROR && produced == 0 && flush == Z_FINISH)
            return std::unexpected(PNGEncodingError::compressionFailed());
        pendingSize += produced;
        if (pendingSize >= windowBytes) {
            if (auto r = out.writeChunk("IDAT", std::span(pending.data(), pendingSize)); !r)
                return std::unexpected(r.error());
            pendingSize = 0;
        }
        return status;
    };

    for (std::int64_t y = 0; y < height; ++y) {
        if (auto r = PNGRowCollector::collect(row, y, current); !r)
            return std::unexpected(PNGEncodingError::rowFailed(r.error()));
        if (prefersUp(current.data(), previous.data(), n)) {
            filtered[0] = 2;
            for (std::size_t i = 0; i < n; ++i)
                filtered[i + 1] = static_cast<std::uint8_t>(current[i] - previous[i]);
        } else {
            filtered[0] = 0;
            std::memcpy(filtered.data() + 1, current.data(), n);
        }
        adler = adler32_z(adler, filtered.data(), filtered.size());
        z.stream.next_in = filtered.data();
        z.stream.avail_in = static_cast<uInt>(filtered.size());
        while (z.stream.avail_in > 0) {
            if (auto r = compress(Z_NO_FLUSH); !r) return std::unexpected(r.error());
        }
        std::swap(previous, current);
    }
    for (;;) {
        auto r = compress(Z_FINISH);
        if (!r) return std::unexpected(r.error());
        if (*r == Z_STREAM_END) break;
    }
    const auto checksum = static_cast<std::uint32_t>(adler);
    for (int i = 0; i < 4; ++i)
        pending[pendingSize++] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
    return out.writeChunk("IDAT", std::span(pending.data(), pendingSize));
}

} // namespace

std::expected<void, PNGEncodingError> StreamingPNGEncoder::encode(std::int64_t width, std::int64_t height,
                                                                  const std::filesystem::path& path,
                                                                  const RowProvider& row) {
    // PNG sizes are 31-bit; anything larger would not be a readable file.
    constexpr std::int64_t largestSide = 0x7FFFFFFF;
    if (width < 1 || height < 1 || width > largestSide / 4 || height > largestSide)
        return std::unexpected(PNGEncodingError::invalidSize());

    // An error while closing is ignored: the file keeps what was written either way.
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) return std::unexpected(PNGEncodingError::writeFailed(path.filename().string()));
    ChunkWriter out(file.get());

    static constexpr std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (auto r = out.writeAll(signature, sizeof signature); !r) return r;
    std::vector<std::uint8_t> header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, adaptive filters, no interlace
    if (auto r = out.writeChunk("IHDR", header); !r) return r;
    if (auto r = writeImageData(width, height, out, row); !r) return r;
    return out.writeChunk("IEND", {});
}

} // namespace kp
