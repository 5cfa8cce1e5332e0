#pragma once

#include "KPImaging/PNGImageData.h"
#include "KPImaging/PNGRowFilter.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kp {

class PNGEncodingError {
public:
    enum class Code {
        writeFailed,       // the file could not be opened for writing; detail: the file name
        invalidSize,       // width or height below 1
        compressionFailed, // the compressor failed to start or reported an error
        systemError,       // a write to the file failed; detail: the system's description, shown as it is
        rowFailed,         // the row provider failed; detail: its message, shown as it is
    };

    [[nodiscard]] static PNGEncodingError writeFailed(std::string fileName) {
        return {Code::writeFailed, std::move(fileName)};
    }
    [[nodiscard]] static PNGEncodingError invalidSize() { return {Code::invalidSize, {}}; }
    [[nodiscard]] static PNGEncodingError compressionFailed() { return {Code::compressionFailed, {}}; }
    [[nodiscard]] static PNGEncodingError systemError(std::string text) {
        return {Code::systemError, std::move(text)};
    }
    [[nodiscard]] static PNGEncodingError rowFailed(std::string text) {
        return {Code::rowFailed, std::move(text)};
    }

    [[nodiscard]] Code code() const { return code_; }
    [[nodiscard]] const std::string& detail() const { return detail_; }
    [[nodiscard]] std::string message() const;

    bool operator==(const PNGEncodingError&) const = default;

private:
    PNGEncodingError(Code code, std::string detail) : code_(code), detail_(std::move(detail)) {}
    Code code_;
    std::string detail_;
};

namespace CRC32 {
// CRC-32 of ISO 3309 as PNG uses it; empty input gives 0.
[[nodiscard]] std::uint32_t checksum(std::span<const std::uint8_t> bytes);
// For checksums over several pieces: start from 0, feed each piece with the previous result.
[[nodiscard]] std::uint32_t update(std::uint32_t checksum, std::span<const std::uint8_t> bytes);
} // namespace CRC32

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value);

// Receives the bytes of one row: copies the first min(length, 4 × width) bytes and sets the rest of the
// row to 0. When it is called more than once for a row, the last call wins.
class PNGRowSink {
public:
    void operator()(std::span<const std::uint8_t> bytes);

private:
    friend class PNGRowCollector;
    explicit PNGRowSink(std::span<std::uint8_t> row) : row_(row) {}
    std::span<std::uint8_t> row_;
    bool called_ = false;
};

namespace StreamingPNGEncoder {

// Hands row y (8-bit RGBA, straight alpha, top to bottom) to the sink; a row it does not hand over is
// fully transparent black. An error message fails the whole write with `rowFailed`.
using RowProvider = std::function<std::expected<void, std::string>(std::int64_t y, PNGRowSink& sink)>;

struct Options {
    // Writes RGB, leaving out the rows' alpha: for rows the caller knows to be opaque.
    bool opaque = false;
    PNGRowFilter::Choice filters = PNGRowFilter::Choice::noneOrUp;
    PNGImageData::Compression compression;
};

// Writes a PNG of any height row by row; memory is bounded by the width. After a failure a partly written
// file stays where it is.
[[nodiscard]] std::expected<void, PNGEncodingError> encode(std::int64_t width, std::int64_t height,
                                                           const std::filesystem::path& path,
                                                           const RowProvider& row, const Options& options);
[[nodiscard]] inline std::expected<void, PNGEncodingError>
encode(std::int64_t width, std::int64_t height, const std::filesystem::path& path, const RowProvider& row) {
    return encode(width, height, path, row, Options{});
}

} // namespace StreamingPNGEncoder

} // namespace kp
