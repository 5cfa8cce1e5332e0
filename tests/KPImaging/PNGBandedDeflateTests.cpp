/*
 * Round-trip checks for PNG compression done in bands of rows: synthetic pictures are compressed,
 * decoded again and compared byte for byte with their source. The first test drives the banded
 * compressor directly and wraps its output by hand as a minimal PNG, so that band height, channel
 * count and filter choice can be set freely. The second goes through the ordinary encoder with a
 * picture taller than one default band. Both rely on the picture generator giving opaque pixels,
 * since a three-channel file can only match a four-byte source if the dropped alpha was 255.
 */
#include "KPImaging/CodecBackends.h"
#include "KPImaging/PNGBandedDeflate.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <span>
#include <vector>

namespace kp {
namespace {

// Rows that favour different forms from band to band: noise (filtered wins), repeated strips of the
// same few "glyphs" (unfiltered wins) and flat runs, in RGBA with opaque alpha.
QImage mixedScreen(int width, int height, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a given seed and size give the
    // same picture on each run and a failure can be reproduced.
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    const std::uint32_t glyph[4] = {0xFF202020, 0xFFF0F0F0, 0xFF808080, 0xFF4060A0};
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        // The pattern changes every seven rows: rows 0 to 6 are noise, 7 to 13 glyphs, 14 to 20 a
        // ramp, then noise again. Seven does not divide most of the band heights used below, so a
        // 12-row band starts with seven noise rows and ends with five glyph rows.
        const int kind = (y / 7) % 3;
        for (int x = 0; x < width; ++x) {
            // Each branch forces the top byte to 0xFF, which on a little-endian machine is the
            // alpha byte. In the ramp the product outgrows 24 bits from x = 255 on, and the OR
            // keeps that spill from changing the alpha.
            if (kind == 0)
                row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
            else if (kind == 1)
                row[x] = glyph[(x * 3 + y) % 4];
            else
                row[x] = 0xFF000000u | static_cast<std::uint32_t>(x * 0x010203);
        }
    }
    return image;
}

// PNG stores integers with the most significant byte first, so 37 is appended as 00 00 00 25 in
// hex. The cast keeps just the low byte of each shifted value.
void appendBigEndian(QByteArray& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>(value >> shift));
}

// The length field counts the payload alone, while the CRC covers the type and the payload. The
// CRC is therefore started over the four type bytes and continued over the data.
void appendChunk(QByteArray& bytes, const char* type, std::span<const std::uint8_t> payload) {
    appendBigEndian(bytes, static_cast<std::uint32_t>(payload.size()));
    bytes.append(type, 4);
    bytes.append(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()));
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(type), 4);
    // zlib answers a null buffer with the initial CRC value, so passing on the empty IEND payload
    // would throw away the CRC of the type.
    if (!payload.empty()) crc = crc32_z(crc, payload.data(), payload.size());
    appendBigEndian(bytes, static_cast<std::uint32_t>(crc));
}

// The image written through the banded compressor as RGB (3 channels) or RGBA (4), wrapped as a PNG.
std::vector<std::uint8_t> bandedPng(const QImage& image, int channels, std::size_t bandRows,
                                    bool tryUnfiltered) {
    const auto width = static_cast<std::size_t>(image.width());
    const PNGBandedDeflate::Layout layout{width * static_cast<std::size_t>(channels),
                                          static_cast<std::size_t>(image.height()), channels};
    PNGBandedDeflate::Options options;
    options.bandRows = bandRows;
    options.tryUnfiltered = tryUnfiltered;
    // The source has four bytes per pixel whatever the channel count. With three channels the copy
    // stops before alpha, while the source offset still advances by four.
    const auto stream = PNGBandedDeflate::compress(
        layout,
        [&](std::size_t y, std::uint8_t* out) {
            const uchar* in = image.constScanLine(static_cast<int>(y));
            for (std::size_t x = 0; x < width; ++x)
                std::memcpy(out + x * static_cast<std::size_t>(channels), in + 4 * x,
                            static_cast<std::size_t>(channels));
        },
        options);
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded here and the empty result makes the caller's size check stop the test.
    EXPECT_TRUE(stream);
    if (!stream) return {};
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray header;
    appendBigEndian(header, static_cast<std::uint32_t>(image.width()));
    appendBigEndian(header, static_cast<std::uint32_t>(image.height()));
    // Bit depth 8, then colour type 2 for RGB or 6 for RGBA, then zeros for the compression,
    // filter and interlace methods. With two four-byte sizes this makes the 13 bytes IHDR must
    // have.
    header.append(static_cast<char>(8));
    header.append(static_cast<char>(channels == 3 ? 2 : 6));
    header.append(3, '\0');
    appendChunk(png, "IHDR", std::span(reinterpret_cast<const std::uint8_t*>(header.data()), 13));
    appendChunk(png, "IDAT", *stream);
    appendChunk(png, "IEND", {});
    return {png.begin(), png.end()};
}

TEST(PNGBandedDeflate, BandsJoinIntoOneStreamOfTheSamePixels) {
    // One band, two, a band of one row each, a last band of one row, and heights on either side of a
    // band boundary; odd widths and both pixel sizes. libpng checks the stream and its Adler-32.
    struct Case {
        int width;
        int height;
        std::size_t bandRows;
    };
    const Case cases[] = {
        {37, 23, 100}, {37, 23, 12}, {1, 40, 1},   {301, 8, 7},   {301, 7, 7},
        {301, 9, 7},   {64, 64, 16}, {255, 97, 3}, {1023, 31, 0}, {3, 1, 1},
    };
    for (const Case& c : cases) {
        for (const int channels : {3, 4}) {
            for (const bool tryUnfiltered : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << c.width << "x" << c.height << " in bands of " << c.bandRows << ", "
                             << channels << " channels, unfiltered tried " << tryUnfiltered);
                // The seed depends on the size alone, so the four variants of a case compress the
                // same picture.
                const QImage image =
                    mixedScreen(c.width, c.height, static_cast<unsigned>(c.width + c.height));
                const QImage back = codec::decodePng(bandedPng(image, channels, c.bandRows, tryUnfiltered));
                // This has to come before the row loop, which would otherwise read rows that a
                // failed or wrongly sized decode does not have.
                ASSERT_EQ(back.size(), image.size());
                for (int y = 0; y < image.height(); ++y)
                    ASSERT_EQ(0, std::memcmp(back.constScanLine(y), image.constScanLine(y),
                                             static_cast<std::size_t>(image.width()) * 4))
                        << "row " << y;
            }
        }
    }
}

TEST(PNGBandedDeflate, ScreensOfSeveralMegabytesAreWrittenInBandsThatDecodeExactly) {
    // Large enough for several bands of the default size whatever the cores: the path screenshots take.
    const QImage image = mixedScreen(1601, 2100, 9);
    // Guards the test's own premise: if one default band held all 2100 rows, the comparison below
    // would pass without any bands having been joined.
    ASSERT_GT(static_cast<std::size_t>(image.height()), PNGBandedDeflate::bandRowsFor({1601 * 3, 2100, 3}));
    const auto png = codec::encodePng(image, 1.0);
    ASSERT_TRUE(png);
    const QImage back = codec::decodePng(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), static_cast<std::size_t>(png->size())));
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < image.height(); ++y)
        ASSERT_EQ(0, std::memcmp(back.constScanLine(y), image.constScanLine(y), 1601 * 4)) << "row " << y;
}

} // namespace
} // namespace kp
