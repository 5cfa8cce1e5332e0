/*
 * Writes PNG files through a row-by-row encoder and checks them from three sides: the raw chunks,
 * the inflated filter bytes and the pixels that libpng reads back. The encoder calls a provider
 * for a row number, and the provider hands bytes to a sink or leaves the sink alone. readFile()
 * feeds chunksOf(), whose result feeds inflatedImageData(), while decodeWithLibpng() opens the
 * file by itself. The remaining tests cover error codes, messages and the checksum helpers.
 */
#include "KPStitch/StreamingPNGEncoder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <fstream>
#include <random>

namespace kp {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t bigEndian(const std::uint8_t* p) {
    // The bytes are widened before the shift, because a plain byte is promoted to signed int and
    // 0x89 << 24 does not fit there. For example 0, 0, 1, 2 gives 258.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> payload;
    bool crcMatches;
};

std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& file) {
    std::vector<Chunk> chunks;
    // Starts behind the 8-byte signature. Twelve is what a chunk takes besides its payload: 4
    // bytes of length, 4 of type and 4 of CRC. An IHDR at 8 with length 13 has its payload at 16
    // to 28 and its CRC at 29, and the next chunk begins at 33.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian(&file[at]);
        Chunk chunk{std::string(file.begin() + at + 4, file.begin() + at + 8),
                    {file.begin() + at + 8, file.begin() + at + 8 + length},
                    false};
        const std::uint32_t stored = bigEndian(&file[at + 8 + length]);
        // The CRC covers the type and the payload but not the length, hence the start at + 4 and
        // the size length + 4. The same CRC32 class is under test here, so KnownValues ties it to
        // an outside value.
        chunk.crcMatches = stored == CRC32::checksum(std::span(file).subspan(at + 4, length + 4));
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

// The filtered rows, through zlib's own inflate, which also checks the header and the Adler-32.
std::vector<std::uint8_t> inflatedImageData(const std::vector<Chunk>& chunks, std::size_t expectedSize) {
    // The IDAT payloads are slices of one zlib stream, and a slice can end anywhere in it, so they
    // are joined in file order before inflating.
    std::vector<std::uint8_t> joined;
    for (const Chunk& c : chunks)
        if (c.type == "IDAT") joined.insert(joined.end(), c.payload.begin(), c.payload.end());
    // Sixteen spare bytes let a stream that is slightly too long inflate fully, so the comparison
    // shows the extra bytes instead of an empty result.
    std::vector<std::uint8_t> out(expectedSize + 16);
    uLongf outSize = out.size();
    if (uncompress(out.data(), &outSize, joined.data(), joined.size()) != Z_OK) return {};
    out.resize(outSize);
    return out;
}

// A failed read returns the zero defaults, so tests that index rgba check the height first.
struct Decoded {
    std::int64_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Decoded decodeWithLibpng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format is set between the two calls: the second converts to it, and PNG_IMAGE_SIZE
    // depends on it. A file without alpha comes back with alpha 255.
    image.format = PNG_FORMAT_RGBA;
    Decoded decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) return {};
    return decoded;
}

// Rows of a test image, generated again for every y so that the encoder sees them only through the provider.
std::vector<std::uint8_t> patternRow(std::int64_t width, std::int64_t y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * 4));
    // Rows 3, 4 and 5 all seed with 1 and get the same ramp, i * 5 + 1 modulo 256. Every seventh
    // row is noise instead and breaks its group: in 6, 7, 8 the middle row is random.
    std::mt19937 random(static_cast<unsigned>(y / 3)); // groups of equal rows exercise the Up filter
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] =
            (y % 7 == 0) ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i * 5 + y / 3);
    return row;
}

class StreamingPNGEncoderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fs::path file(const char* name) const { return fs::path(dir.path().toStdString()) / name; }
};

TEST_F(StreamingPNGEncoderTest, OnePixelFileLayout) {
    const auto path = file("one.png");
    ASSERT_TRUE(StreamingPNGEncoder::encode(
        1, 1, path, [](std::int64_t, PNGRowSink& sink) -> std::expected<void, std::string> {
            const std::uint8_t red[] = {0xFF, 0x00, 0x00, 0xFF};
            sink(red);
            return {};
        }));
    const auto bytes = readFile(path);
    const std::vector<std::uint8_t> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::vector(bytes.begin(), bytes.begin() + 8), signature);
    const auto chunks = chunksOf(bytes);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 1 and height 1 as four bytes each, then bit depth 8, colour type 6 (RGBA), and zeros
    // for the deflate method, the standard filter method and no interlacing.
    EXPECT_EQ(chunks[0].payload, (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[1].payload[0], 0x78);
    EXPECT_EQ(chunks[1].payload[1], 0x01);
    for (const Chunk& c : chunks)
        EXPECT_TRUE(c.crcMatches) << c.type;
    const std::vector<std::uint8_t> iend = {0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::vector(bytes.end() - 12, bytes.end()), iend);
    // S_none 510 against S_up 2: the Up filter, which against a zero row leaves the bytes as they are.
    EXPECT_EQ(inflatedImageData(chunks, 5), (std::vector<std::uint8_t>{2, 0xFF, 0, 0, 0xFF}));
}

// Each case is two pixels wide, so a row is 8 bytes once padded or cut and 9 once filtered, the
// first being the filter number: 0 for None, 2 for Up.
TEST_F(StreamingPNGEncoderTest, FilterChoiceAndSinkRules) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> handed; // per row; empty means the sink is not called
        std::vector<std::uint8_t> filtered;            // the uncompressed image data
    };
    const std::vector<std::uint8_t> low = {128, 1, 2, 3, 4, 5, 6, 7};
    // Taken raw these bytes sum to 1628, but as signed differences from the zero row above they
    // count 56 down to 49, 420 in all, so Up wins. The low row gives 156 either way, and the tie
    // goes to None.
    const std::vector<std::uint8_t> high = {200, 201, 202, 203, 204, 205, 206, 207};
    const Case cases[] = {
        {"bytes of 128 or less tie and use None", {low}, {0, 128, 1, 2, 3, 4, 5, 6, 7}},
        {"an identical second row uses Up",
         {high, high},
         {2, 200, 201, 202, 203, 204, 205, 206, 207, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"identical zero rows tie and use None",
         {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
         std::vector<std::uint8_t>(18, 0)},
        {"a sink never called gives zeros", {{}}, std::vector<std::uint8_t>(9, 0)},
        {"a short buffer is padded with zeros", {{9, 8, 7}}, {0, 9, 8, 7, 0, 0, 0, 0, 0}},
        {"a long buffer is cut", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        const auto path = file("filters.png");
        const auto height = static_cast<std::int64_t>(c.handed.size());
        ASSERT_TRUE(StreamingPNGEncoder::encode(
            2, height, path,
            [&](std::int64_t y, PNGRowSink& sink) -> std::expected<void, std::string> {
                if (!c.handed[y].empty()) sink(c.handed[y]);
                return {};
            }))
            << c.name;
        EXPECT_EQ(inflatedImageData(chunksOf(readFile(path)), c.filtered.size()), c.filtered) << c.name;
        const Decoded decoded = decodeWithLibpng(path);
        EXPECT_EQ(decoded.height, height) << c.name;
    }
}

TEST_F(StreamingPNGEncoderTest, TallImageDecodesPixelForPixel) {
    // Taller than 65,535 rows and narrow, so that the test stays quick.
    constexpr std::int64_t width = 3, height = 70001;
    const auto path = file("tall.png");
    ASSERT_TRUE(StreamingPNGEncoder::encode(
        width, height, path, [](std::int64_t y, PNGRowSink& sink) -> std::expected<void, std::string> {
            // The row is a temporary that dies at the end of this statement, so the sink has to be
            // done with its bytes, or have copied them, before it returns.
            sink(patternRow(width, y));
            return {};
        }));
    const Decoded decoded = decodeWithLibpng(path);
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    for (std::int64_t y = 0; y < height; ++y) {
        const auto expected = patternRow(width, y);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), decoded.rgba.begin() + y * width * 4))
            << "row " << y;
    }
}

TEST_F(StreamingPNGEncoderTest, OpaqueRowsAsRGBAndEveryFilterDecodePixelForPixel) {
    // Opaque rows (the pattern with its alpha set) written without alpha, with the five filters and each
    // compression a screenshot may choose, decode to the rows handed in.
    constexpr std::int64_t width = 45, height = 300;
    // Alpha is forced to 255 because the file will not store it and libpng fills in 255 on
    // reading; the pattern's own alpha values would not come back.
    const auto opaqueRow = [](std::int64_t y) {
        auto row = patternRow(width, y);
        for (std::int64_t x = 0; x < width; ++x)
            row[static_cast<std::size_t>(4 * x + 3)] = 255;
        return row;
    };
    struct Case {
        const char* name;
        PNGImageData::Compression compression;
    };
    const Case cases[] = {{"filtered", {6, Z_FILTERED}}, {"run lengths", {6, Z_RLE}}, {"default", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file("opaque.png");
        StreamingPNGEncoder::Options options;
        options.opaque = true;
        options.filters = PNGRowFilter::Choice::all;
        options.compression = c.compression;
        ASSERT_TRUE(StreamingPNGEncoder::encode(
            width, height, path,
            [&](std::int64_t y, PNGRowSink& sink) -> std::expected<void, std::string> {
                sink(opaqueRow(y));
                return {};
            },
            options));
        const auto chunks = chunksOf(readFile(path));
        ASSERT_FALSE(chunks.empty());
        // Byte 9 of the IHDR payload is the colour type, behind two 4-byte sizes and the bit
        // depth. The one-pixel test, without these options, expects 6 there.
        EXPECT_EQ(chunks[0].payload[9], 2); // RGB
        const Decoded decoded = decodeWithLibpng(path);
        ASSERT_EQ(decoded.height, height);
        for (std::int64_t y = 0; y < height; ++y) {
            const auto expected = opaqueRow(y);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), decoded.rgba.begin() + y * width * 4))
                << "row " << y;
        }
    }
}

TEST_F(StreamingPNGEncoderTest, LargeOutputIsSplitIntoChunks) {
    constexpr std::int64_t width = 128, height = 1024;
    const auto path = file("noise.png");
    std::mt19937 random(5);
    // Noise hardly compresses, so the 524,288 pixel bytes keep about their size and must fill
    // several chunks. The fixed seed makes the bytes the same on every run.
    std::vector<std::uint8_t> pixels(width * height * 4);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(StreamingPNGEncoder::encode(
        width, height, path, [&](std::int64_t y, PNGRowSink& sink) -> std::expected<void, std::string> {
            sink(std::span(pixels).subspan(y * width * 4, width * 4));
            return {};
        }));
    const auto chunks = chunksOf(readFile(path));
    std::vector<std::size_t> sizes;
    for (const Chunk& c : chunks) {
        EXPECT_TRUE(c.crcMatches);
        if (c.type == "IDAT") sizes.push_back(c.payload.size());
    }
    ASSERT_GE(sizes.size(), 3u);
    // The last chunk holds what is left over and may be shorter, so it is exempt from both limits.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_GE(sizes[i], 65536u);
        EXPECT_LT(sizes[i], 131072u);
    }
    const Decoded decoded = decodeWithLibpng(path);
    EXPECT_EQ(decoded.rgba, pixels);
}

TEST_F(StreamingPNGEncoderTest, Failures) {
    // The bad sizes must be turned down before the output is opened for writing, or the three
    // bytes of "old" would be lost.
    const auto untouched = file("keep.png");
    { std::ofstream(untouched) << "old"; }
    auto nothing = [](std::int64_t, PNGRowSink&) -> std::expected<void, std::string> { return {}; };
    EXPECT_EQ(StreamingPNGEncoder::encode(0, 5, untouched, nothing),
              std::unexpected(PNGEncodingError::invalidSize()));
    EXPECT_EQ(StreamingPNGEncoder::encode(5, 0, untouched, nothing),
              std::unexpected(PNGEncodingError::invalidSize()));
    EXPECT_EQ(readFile(untouched).size(), 3u);
    EXPECT_EQ(PNGEncodingError::invalidSize().message(), "The image has no pixels to write.");
    EXPECT_EQ(PNGEncodingError::compressionFailed().message(), "The image could not be compressed.");

    // The folder does not exist, so the file cannot be created; the message names the file without
    // its folder.
    const auto result = StreamingPNGEncoder::encode(1, 1, file("missing/Capture.png"), nothing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Could not write the file: Capture.png");

    // A provider's error ends the write with its own text; what was written so far stays.
    const auto partly = file("partly.png");
    const auto failed = StreamingPNGEncoder::encode(
        4, 10, partly, [](std::int64_t y, PNGRowSink&) -> std::expected<void, std::string> {
            if (y == 3) return std::unexpected("row 3 is gone");
            return {};
        });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), PNGEncodingError::Code::rowFailed);
    EXPECT_EQ(failed.error().message(), "row 3 is gone");
    EXPECT_TRUE(fs::exists(partly));
}

TEST_F(StreamingPNGEncoderTest, WriteErrorsCarryTheSystemText) {
    // On Linux a write to /dev/full fails with ENOSPC, a full disk on demand; systems without it
    // skip the test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const auto result = StreamingPNGEncoder::encode(
        1, 1, "/dev/full", [](std::int64_t, PNGRowSink&) -> std::expected<void, std::string> { return {}; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), PNGEncodingError::Code::systemError);
    EXPECT_EQ(result.error().message(), std::strerror(ENOSPC));
}

TEST(CRC32, KnownValues) {
    EXPECT_EQ(CRC32::checksum({}), 0u);
    const std::string text = "123456789";
    // 0xCBF43926 is the well-known check value of the CRC-32 that PNG uses, for the digits 1 to 9;
    // it ties the implementation to something outside this program.
    EXPECT_EQ(CRC32::checksum(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
              0xCBF43926u);
    std::vector<std::uint8_t> bytes;
    appendBigEndian(bytes, 0x01020304u);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

} // namespace
} // namespace kp
