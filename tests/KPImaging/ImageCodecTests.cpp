/*
 * Checks PNG and JPEG encoding, decoding, the automatic choice between the two formats, and the
 * handling of damaged or oversized files. Helpers draw test images and walk the chunks or segments
 * of encoded bytes, so that header fields are checked without the decoder under test. Round trips
 * encode an image, decode the bytes and compare the pixels, partly through ImageCodec and partly
 * through the codec functions beneath it. PngBuilder and jpegDeclaring make files whose declared
 * sizes disagree with their content. Random images use fixed seeds, so a failure can be repeated.
 */
#include "KPImaging/CodecBackends.h"
#include "KPImaging/ImageCodec.h"

#include "../ResourceBounds.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kp {
namespace {

const std::filesystem::path fixtures = std::filesystem::path(KP_FIXTURES_DIR) / "KPImaging";

// The braces select the iterator-range constructor, as pointers do not convert to bytes. A
// negative char such as that of 0x89 wraps back to the same eight bits.
std::vector<std::uint8_t> bytesOf(const QByteArray& data) {
    return {data.begin(), data.end()};
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    // EXPECT and not ASSERT, because ASSERT cannot return from a function with a result; an
    // unreadable file is reported and gives an empty vector.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return bytesOf(file.readAll());
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    // Each byte is widened before the shift, as a byte of 128 or more shifted by 24 would overflow
    // int. The bytes 00 00 16 25 give 0x1625, which is 5669.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The payload of the first PNG chunk of that type.
std::optional<std::vector<std::uint8_t>> pngChunk(const std::vector<std::uint8_t>& png,
                                                  std::string_view type) {
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the payload
    // and a 4-byte CRC, so at least 12 bytes must remain. The payload is taken at its declared
    // length, so the input has to be well formed.
    for (std::size_t i = 8; i + 12 <= png.size();) {
        const std::uint32_t length = bigEndian32(&png[i]);
        if (std::string_view(reinterpret_cast<const char*>(&png[i + 4]), 4) == type) {
            return std::vector<std::uint8_t>(png.begin() + i + 8, png.begin() + i + 8 + length);
        }
        // The length covers the payload alone. For IHDR with 13 bytes at offset 8, the next chunk
        // starts at 8 + 12 + 13 = 33.
        i += 12 + length;
    }
    return std::nullopt;
}

// The payload of the first JPEG marker segment with that code.
std::optional<std::vector<std::uint8_t>> jpegSegment(const std::vector<std::uint8_t>& jpeg,
                                                     std::uint8_t marker) {
    // Starts after the two-byte start-of-image marker; four bytes are needed for a marker and its
    // length.
    for (std::size_t i = 2; i + 4 <= jpeg.size();) {
        if (jpeg[i] != 0xFF) return std::nullopt;
        // This length includes its own two bytes, so the payload has length - 2 bytes. A segment
        // at offset 2 with length 16 has its payload from 6 up to 20, where the next marker
        // starts.
        const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (jpeg[i + 1] == marker)
            return std::vector<std::uint8_t>(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length);
        if (jpeg[i + 1] == 0xDA) return std::nullopt; // entropy-coded data follows
        i += 2 + length;
    }
    return std::nullopt;
}

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

// Opaque, so the colour bytes are valid premultiplied values whatever they are. The same seed
// gives the same image.
QImage noise(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = random();
            row[4 * x + 0] = static_cast<uchar>(v);
            row[4 * x + 1] = static_cast<uchar>(v >> 8);
            row[4 * x + 2] = static_cast<uchar>(v >> 16);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

// A 64 × 64 image with `distinct` different colours.
QImage withDistinctColours(int distinct) {
    QImage image(64, 64, QImage::Format_RGBA8888_Premultiplied);
    for (int i = 0; i < 64 * 64; ++i) {
        // Pixel i gets colour i until the last one, which then repeats. With 1800 colours, pixels
        // 0 to 1798 differ and the remaining 2297 share colour 1799.
        const int c = std::min(i, distinct - 1);
        // The number is split over red and green to stay unique beyond 255: 1799 is 7 × 256 + 7,
        // so red 7 and green 7.
        image.setPixel(i % 64, i / 64, qRgba(c & 0xFF, c >> 8, 100, 255));
    }
    return image;
}

TEST(ImageFormat, RawValuesAndExtensions) {
    EXPECT_EQ(allImageFormats.size(), 2u);
    EXPECT_EQ(imageFormatFromRawValue("png"), ImageFormat::png);
    EXPECT_EQ(imageFormatFromRawValue("jpeg"), ImageFormat::jpeg);
    // The raw value is not the file extension, which is "jpg", and matching is case-sensitive.
    EXPECT_EQ(imageFormatFromRawValue("jpg"), std::nullopt);
    EXPECT_EQ(imageFormatFromRawValue("PNG"), std::nullopt);
    EXPECT_EQ(fileExtension(ImageFormat::jpeg), "jpg");
    EXPECT_EQ(fileExtension(ImageFormat::png), "png");
    EXPECT_EQ(mimeType(ImageFormat::jpeg), "image/jpeg");
}

TEST(ImageCodecError, Messages) {
    // The message shows the file name without its folder.
    EXPECT_EQ(ImageCodecError::decodeFailed("/some/folder/b.txt").message(),
              "Could not read an image from b.txt.");
    EXPECT_EQ(ImageCodecError::destinationUnavailable().message(), "Could not create an image destination.");
    EXPECT_EQ(ImageCodecError::encodeFailed().message(), "Could not encode the image.");
}

TEST(ImageCodec, PngRoundTripKeepsPixelsAndAlpha) {
    QImage source = noise(37, 23, 1);
    source.setPixel(0, 0, qRgba(0, 0, 0, 0));
    source.setPixel(1, 0, qRgba(40, 20, 60, 128)); // premultiplied: each component at most alpha
    source.setPixel(2, 0, qRgba(1, 2, 3, 3));
    const auto png = ImageCodec::encode(RasterImage(source, PixelScale::x1), ImageFormat::png, 0.9);
    ASSERT_TRUE(png);
    const QImage back = codec::decodePng(bytesOf(*png));
    ASSERT_EQ(back.size(), source.size());
    ASSERT_EQ(back.format(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb a = source.pixel(x, y);
            const QRgb b = back.pixel(x, y);
            ASSERT_EQ(qAlpha(a), qAlpha(b));
            // PNG stores colours not multiplied by alpha, so a translucent pixel is divided and
            // multiplied again with rounding. A 40 at alpha 128 becomes 40 × 255 / 128, about
            // 79.7, which has to be stored as a whole byte. Hence the tolerance of one level,
            // while alpha must match exactly.
            ASSERT_NEAR(qRed(a), qRed(b), 1) << x << "," << y;
            ASSERT_NEAR(qGreen(a), qGreen(b), 1);
            ASSERT_NEAR(qBlue(a), qBlue(b), 1);
        }
    }
}

TEST(ImageCodec, PngIsRgbWhenOpaqueAndCarriesResolutionAboveScale1) {
    struct Case {
        QColor colour;
        double scale;
        int colourType;                              // IHDR byte 9: 2 is RGB, 6 RGBA
        std::optional<std::uint32_t> pixelsPerMetre; // pHYs
    };
    // The density is 72 dpi times the scale, converted to metres: 144 / 0.0254 is 5669.3 and gives
    // 5669, 216 / 0.0254 is 8503.9 and gives 8504. At scale 1 the chunk is left out. The colour
    // type depends on the alpha of the pixels, not on the scale.
    const Case cases[] = {
        {QColor(10, 20, 30), 1.0, 2, std::nullopt},
        {QColor(10, 20, 30), 2.0, 2, 5669u},      // 144 dpi
        {QColor(10, 20, 30, 100), 3.0, 6, 8504u}, // 216 dpi
        {QColor(10, 20, 30, 100), 1.0, 6, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto png = ImageCodec::encode(RasterImage(filled(8, 4, c.colour), PixelScale(c.scale)),
                                            ImageFormat::png, 0.9);
        ASSERT_TRUE(png);
        const auto bytes = bytesOf(*png);
        const auto header = pngChunk(bytes, "IHDR");
        ASSERT_TRUE(header);
        EXPECT_EQ((*header)[9], c.colourType);
        const auto phys = pngChunk(bytes, "pHYs");
        ASSERT_EQ(phys.has_value(), c.pixelsPerMetre.has_value());
        if (!phys) continue;
        // The payload holds the horizontal density, the vertical one four bytes later, and the
        // unit in byte 8.
        EXPECT_EQ(bigEndian32(phys->data()), *c.pixelsPerMetre);
        EXPECT_EQ(bigEndian32(phys->data() + 4), *c.pixelsPerMetre);
        EXPECT_EQ((*phys)[8], 1); // per metre
    }
}

TEST(ImageCodec, OpaquePngDecodesToTheSamePixelsWhateverItsContent) {
    // Photos (hardly a pixel like its neighbour) and screens are compressed differently; both come back
    // exactly, and without an alpha channel.
    const auto screen = [] {
        QImage image = filled(301, 77, QColor(246, 246, 248));
        // Broken dark strokes on a flat ground. The last y is 64 and the offset at most 2, so the
        // strokes stay inside the 77 rows.
        for (int y = 10; y < 70; y += 9)
            for (int x = 5; x < 290; ++x)
                if ((x * 7 + y) % 5 < 3) image.setPixel(x, y + x % 3, qRgb(30, 30, 40));
        return image;
    };
    struct Case {
        const char* name;
        QImage image;
    };
    // The one-column and one-row images have no left or no upper neighbour to predict a pixel
    // from.
    const Case cases[] = {
        {"photo", noise(299, 81, 4)},
        {"screen", screen()},
        {"one column", noise(1, 40, 5)},
        {"one row", noise(53, 1, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = codec::encodePng(c.image, 1.0);
        ASSERT_TRUE(png);
        const auto header = pngChunk(bytesOf(*png), "IHDR");
        ASSERT_TRUE(header);
        EXPECT_EQ((*header)[9], 2);
        const QImage back = codec::decodePng(bytesOf(*png));
        ASSERT_EQ(back.size(), c.image.size());
        // Compared byte for byte, alpha included: at alpha 255 premultiplying changes nothing, so
        // no rounding excuses a difference.
        for (int y = 0; y < c.image.height(); ++y)
            ASSERT_EQ(0, std::memcmp(back.constScanLine(y), c.image.constScanLine(y),
                                     static_cast<std::size_t>(c.image.width()) * 4))
                << "row " << y;
    }
}

TEST(ImageCodec, ScreenOfRepeatedGlyphsIsWellBelowQImageWritersSize) {
    // Lines of the same few antialiased "glyphs" at shifting places over two flat backgrounds and a
    // gradient panel: a screen of text. Predicting each byte from its neighbours turns every repeat into
    // other bytes, so a writer that only filters adaptively does no better than Qt's.
    std::mt19937 random(3);
    std::vector<QImage> glyphs;
    for (int g = 0; g < 12; ++g) {
        QImage glyph(9, 13, QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                // About a third of the pixels get ink of a random strength; the others stay
                // background.
                const int ink = random() % 3 == 0 ? static_cast<int>(random() % 256) : 0;
                // Ink 0 gives the screen's own background (246, 246, 248) and ink 255 gives 246 -
                // 216 = 30, 30 and 248 - 208 = 40.
                glyph.setPixel(x, y,
                               qRgb(246 - ink * 216 / 255, 246 - ink * 216 / 255, 248 - ink * 208 / 255));
            }
        glyphs.push_back(glyph);
    }
    QImage screen = filled(900, 600, QColor(246, 246, 248));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 900; ++x)
            screen.setPixel(x, y, qRgb(232, 232, 236));
    // Colour changes slowly from row to row and not at all along a row: from (90, 140, 230) at the
    // top to (51, 87, 191) in the last row.
    for (int y = 400; y < 560; ++y)
        for (int x = 500; x < 860; ++x)
            screen.setPixel(x, y, qRgb(90 - (y - 400) / 4, 140 - (y - 400) / 3, 230 - (y - 400) / 4));
    // The last line starts at row 100 + 23 × 20 = 560 and ends above 573, inside the 600 rows that
    // the memcpy below must not leave.
    for (int line = 0; line < 24; ++line) {
        int x = 20 + static_cast<int>(random() % 7);
        // A glyph placed at 479 at the latest ends before column 488, clear of the gradient panel
        // that starts at 500.
        while (x < 480) {
            const QImage& glyph = glyphs[random() % glyphs.size()];
            for (int gy = 0; gy < glyph.height(); ++gy)
                std::memcpy(screen.scanLine(100 + line * 20 + gy) + 4 * x, glyph.constScanLine(gy), 4 * 9);
            // Mostly a step of 10, sometimes 16 like a word gap, so the repeats do not fall on a
            // regular grid.
            x += 10 + (random() % 4 == 0 ? 6 : 0);
        }
    }

    const auto ours = codec::encodePng(screen, 1.0);
    ASSERT_TRUE(ours);
    QByteArray theirs;
    QBuffer buffer(&theirs);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    // Converted to a format without alpha, so that Qt does not write a fourth channel and the
    // comparison is about compression alone.
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(screen.convertToFormat(QImage::Format_RGB32)));
    // The file must be more than 15 percent smaller than Qt's; the decoding below shows that this
    // is not bought with changed pixels.
    EXPECT_LT(static_cast<double>(ours->size()), 0.85 * static_cast<double>(theirs.size()));
    const QImage back = codec::decodePng(bytesOf(*ours));
    ASSERT_EQ(back.size(), screen.size());
    for (int y = 0; y < screen.height(); ++y)
        ASSERT_EQ(0, std::memcmp(back.constScanLine(y), screen.constScanLine(y), 4 * 900)) << "row " << y;
}

TEST(ImageCodec, JpegWritesQualityAndDensityOnlyAboveScale1) {
    struct Case {
        double scale;
        double quality;
        int unit;
        int density;
        int firstLuminanceQuantiser; // 16 in the standard table, scaled by the quality
    };
    // By libjpeg's rule, quality 90 scales the table by 200 - 2 × 90 = 20 percent: (16 × 20 + 50)
    // / 100 is 3 in whole numbers. Quality 50 scales by 100 percent and leaves 16. The density is
    // 72 times the scale, and at scale 1 unit 0 with density 1 states just a 1:1 pixel shape.
    const Case cases[] = {
        {1.0, 0.9, 0, 1, 3},
        {2.0, 0.9, 1, 144, 3},
        {3.0, 0.5, 1, 216, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto jpeg = ImageCodec::encode(RasterImage(noise(40, 30, 2), PixelScale(c.scale)),
                                             ImageFormat::jpeg, c.quality);
        ASSERT_TRUE(jpeg);
        const auto bytes = bytesOf(*jpeg);
        const auto jfif = jpegSegment(bytes, 0xE0);
        ASSERT_TRUE(jfif);
        // The length is given because the identifier includes its zero byte, at which a
        // string_view made from the literal alone would stop.
        ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(jfif->data()), 5),
                  std::string_view("JFIF\0", 5));
        // Five bytes of identifier and two of version come first, so the unit is byte 7, followed
        // by two 16-bit densities, high byte first.
        EXPECT_EQ((*jfif)[7], c.unit);
        EXPECT_EQ(((*jfif)[8] << 8) | (*jfif)[9], c.density);
        EXPECT_EQ(((*jfif)[10] << 8) | (*jfif)[11], c.density);
        const auto tables = jpegSegment(bytes, 0xDB);
        ASSERT_TRUE(tables);
        // Byte 0 holds the table's precision and number; the quantisers start at byte 1.
        EXPECT_EQ((*tables)[1], c.firstLuminanceQuantiser);

        const QImage back = codec::decodeJpeg(bytes);
        ASSERT_EQ(back.size(), QSize(40, 30));
    }
}

TEST(ImageCodec, JpegSideLimitIsLibjpegs) {
    EXPECT_EQ(ImageCodec::jpegMaxDimension, 65500);
    // Both sides of the limit are tried: 65500 encodes and decodes again, 65501 is refused. A
    // height of 1 keeps the images small.
    const auto largest =
        ImageCodec::encode(RasterImage(filled(65500, 1, Qt::gray), PixelScale::x1), ImageFormat::jpeg, 0.9);
    ASSERT_TRUE(largest);
    EXPECT_EQ(codec::decodeJpeg(bytesOf(*largest)).size(), QSize(65500, 1));
    const auto tooWide =
        ImageCodec::encode(RasterImage(filled(65501, 1, Qt::gray), PixelScale::x1), ImageFormat::jpeg, 0.9);
    ASSERT_FALSE(tooWide);
    EXPECT_EQ(tooWide.error(), ImageCodecError::encodeFailed());
    // PNG holds it.
    EXPECT_TRUE(
        ImageCodec::encode(RasterImage(filled(65501, 1, Qt::gray), PixelScale::x1), ImageFormat::png, 0.9));
}

// A null image has no pixels to write, which is an error in both formats and not an empty file.
TEST(ImageCodec, EmptyImageDoesNotEncode) {
    for (const ImageFormat format : allImageFormats) {
        const auto result = ImageCodec::encode(RasterImage(QImage(), PixelScale::x1), format, 0.9);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ImageCodecError::encodeFailed());
    }
}

TEST(ImageCodec, DecodesFixturesWithTheCallersScale) {
    const auto png = ImageCodec::decode(fixtures / "valid.png", PixelScale(1.5));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->size(), ImageSize::fromPixels(16, 12));
    EXPECT_EQ(png->pixelScale(), PixelScale(1.5)); // the file says 2×; that is not read
    // The fixture is opaque at the top and translucent in its bottom row, so the pair shows that
    // its alpha is read.
    EXPECT_EQ(png->pixelColor({0, 0})->a, 255);
    EXPECT_LT(png->pixelColor({0, 11})->a, 255);

    const auto jpeg = ImageCodec::decode(fixtures / "valid.jpg", PixelScale::x1);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), ImageSize::fromPixels(16, 12));
    EXPECT_EQ(jpeg->pixelColor({5, 5})->a, 255);

    const auto gray = ImageCodec::decode(fixtures / "gray16.png", PixelScale::x1);
    ASSERT_TRUE(gray);
    // Sixteen-bit gray comes out as 8-bit RGBA with equal channels and full alpha.
    EXPECT_EQ(gray->pixelColor({0, 0}), (RGBA8{0, 0, 0, 255}));
    EXPECT_EQ(gray->pixelColor({1, 0}), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(gray->pixelColor({0, 1}), (RGBA8{128, 128, 128, 255}));
    EXPECT_EQ(gray->pixelColor({1, 1}), (RGBA8{1, 1, 1, 255}));

    const auto palette = ImageCodec::decode(fixtures / "palette-trns.png", PixelScale::x1);
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->pixelColor({0, 0}), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(palette->pixelColor({1, 0}), (RGBA8{0, 128, 0, 128}));
    // An entry with alpha 0 reads as zero in its colour channels too.
    EXPECT_EQ(palette->pixelColor({2, 0}), (RGBA8{0, 0, 0, 0}));
}

TEST(ImageCodec, BadFilesFailWithTheirName) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path temporary = folder.path().toStdString();
    // A folder with an image's name exists on disk but cannot be read as a file; missing.png is
    // not created at all.
    std::filesystem::create_directory(temporary / "folder.png");
    const std::filesystem::path files[] = {
        fixtures / "b.txt",       fixtures / "truncated.png",  fixtures / "no-end.png",
        fixtures / "bad-crc.png", fixtures / "zero-width.png", fixtures / "truncated.jpg",
        fixtures / "corrupt.jpg", temporary / "missing.png",   temporary / "folder.png",
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const auto result = ImageCodec::decode(file, PixelScale::x1);
        ASSERT_FALSE(result);
        // The error carries the full path, while its message below shows the file name alone.
        EXPECT_EQ(result.error(), ImageCodecError::decodeFailed(file));
        EXPECT_EQ(result.error().message(), QStringLiteral("Could not read an image from %1.")
                                                .arg(QString::fromStdString(file.filename().string())));
    }
}

// A PNG put together chunk by chunk; `declared` overrides a chunk's length field, as a hostile file may.
class PngBuilder {
public:
    PngBuilder() : bytes_{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} {}
    PngBuilder& header(std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint8_t> fields;
        append32(fields, width);
        append32(fields, height);
        fields.insert(fields.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
        return chunk("IHDR", fields);
    }
    // The type must have four characters. Returning the builder lets the calls be chained in file
    // order, which is also the order of the chunks.
    PngBuilder& chunk(const char* type, const std::vector<std::uint8_t>& payload,
                      std::optional<std::uint32_t> declared = std::nullopt) {
        // The declared length changes this field alone: with 0x7FFFFFF0 and four payload bytes,
        // the file still holds just the four.
        append32(bytes_, declared.value_or(static_cast<std::uint32_t>(payload.size())));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), payload.begin(), payload.end());
        bytes_.insert(bytes_.end(), typed.begin(), typed.end());
        // The CRC covers type and payload but not the length, so it is right for the bytes present
        // even when the declared length is false.
        append32(bytes_, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
        return *this;
    }
    PngBuilder& pixels(std::size_t rowBytes, std::size_t rows) {
        // Each row starts with a filter byte, here 0 for no filter, hence rowBytes + 1. The pixels
        // are zero, so they are transparent black.
        std::vector<std::uint8_t> raw(rows * (rowBytes + 1), 0), packed(compressBound(raw.size()));
        uLongf length = packed.size();
        compress(packed.data(), &length, raw.data(), raw.size());
        // compressBound gives an upper limit; compress sets length to the bytes really used.
        packed.resize(length);
        return chunk("IDAT", packed);
    }
    PngBuilder& end() { return chunk("IEND", {}); }
    // Returns a reference into the builder. For a temporary builder the bytes have to be copied
    // within the same expression, as the cases below do.
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    static void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        out.insert(out.end(),
                   {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    std::vector<std::uint8_t> bytes_;
};

// The file's declared size replaced in its start-of-frame segment.
std::vector<std::uint8_t> jpegDeclaring(std::uint16_t width, std::uint16_t height) {
    QImage image(8, 8, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::red);
    const QByteArray encoded = codec::encodeJpeg(image, 1, 0.9).value();
    std::vector<std::uint8_t> jpeg = bytesOf(encoded);
    // Walks the segments as jpegSegment does, but needs nine bytes so that the size fields can be
    // written.
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (jpeg[i + 1] == 0xC0) {
            // After marker and length, four bytes, comes the sample precision in byte 4; the
            // height is in bytes 5 and 6, before the width in 7 and 8.
            jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
            return jpeg;
        }
        i += 2 + length;
    }
    // Without this a caller would get an ordinary 8 × 8 JPEG and test nothing about its declared
    // size.
    ADD_FAILURE() << "no start-of-frame segment";
    return jpeg;
}

TEST(ImageCodec, HostileFilesFailCleanlyWithinBoundedTimeAndMemory) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<std::uint8_t> fourBytes{1, 2, 3, 4};
    // The sizes cost nothing to declare but much to allocate: a million squared at four bytes a
    // pixel is 4 TB, and 65535 squared about 17 GB. 16385 × 16384 is one column more than 2^28
    // pixels.
    const Case cases[] = {
        // Ancillary chunks that declare about 2 GiB and hold four bytes: known kinds and an unknown one.
        {"text-chunk.png", PngBuilder().header(1, 1).chunk("zTXt", fourBytes, 0x7FFFFFF0).bytes()},
        {"profile-chunk.png", PngBuilder().header(1, 1).chunk("iCCP", fourBytes, 0x7FFFFFF0).bytes()},
        {"unknown-chunk.png", PngBuilder().header(1, 1).chunk("vpAg", fourBytes, 0x7FFFFFF0).bytes()},
        {"million-square.png", PngBuilder().header(1'000'000, 1'000'000).pixels(4, 1).end().bytes()},
        {"one-pixel-too-many.png", PngBuilder().header(16385, 16384).pixels(4, 1).end().bytes()},
        {"largest-declared.jpg", jpegDeclaring(65535, 65535)},
        {"one-pixel-too-many.jpg", jpegDeclaring(16385, 16384)},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / c.name;
        QFile out(QString::fromStdString(file.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<qint64>(c.bytes.size()));
        // Writes out what QFile still buffers; decode reads the file by its path and would
        // otherwise find it incomplete.
        out.close();

        // The optional lets the lambda fill in the result without one having to be built
        // beforehand.
        std::optional<std::expected<RasterImage, ImageCodecError>> result;
        const auto cost = test::costOf([&] { result = ImageCodec::decode(file, PixelScale::x1); });
        // The star opens the optional, so this tests whether decoding failed and not whether a
        // result is present.
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().message(), QStringLiteral("Could not read an image from %1.").arg(c.name));
        // Failing is not enough: the time and the growth in memory must also stay below the
        // limits, which an allocation of the declared size would break.
        EXPECT_LT(cost.time, test::hangLimit);
        EXPECT_LT(cost.peakGrowthBytes, test::memoryLimit);
    }
    // An ordinary file with a large text chunk reads, without keeping the text.
    const auto texted =
        PngBuilder().header(3, 2).chunk("tEXt", std::vector<std::uint8_t>(9 << 20, 'a')).pixels(12, 2).end();
    // The text chunk is 9 MiB, against two rows of three 4-byte pixels. The auto variable holds a
    // copy of the builder, because the temporary that end() refers to is gone by now.
    const auto cost = test::costOf([&] { EXPECT_EQ(codec::decodePng(texted.bytes()).size(), QSize(3, 2)); });
    EXPECT_LT(cost.peakGrowthBytes, test::memoryLimit);
}

TEST(ImageCodec, EveryTruncationFails) {
    for (const char* name : {"valid.png", "valid.jpg"}) {
        const auto whole = fileBytes(fixtures / name);
        // Decided on the whole file, as a short cut may lack the bytes that identify the format.
        const bool png = codec::looksLikePng(whole);
        // Shows first that the complete file decodes; otherwise the failures below would prove
        // nothing about the cuts.
        ASSERT_FALSE((png ? codec::decodePng(whole) : codec::decodeJpeg(whole)).isNull()) << name;
        // Runs from no bytes to one byte short, so a file that lacks just its last byte must fail
        // too.
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const std::span<const std::uint8_t> part(whole.data(), n);
            EXPECT_TRUE((png ? codec::decodePng(part) : codec::decodeJpeg(part)).isNull())
                << name << " cut at " << n;
        }
    }
}

TEST(ImageCodec, AutomaticFormatCountsThumbnailColours) {
    struct Case {
        const char* name;
        QImage image;
        ImageFormat expected;
    };
    // The switch lies between 1800 and 1801 colours. Nine pixels of noise hold at most nine
    // colours and stay PNG. A side above 65500 forces PNG however many colours there are, because
    // JPEG could not hold the image, and an empty image also gives PNG.
    const Case cases[] = {
        {"one colour", filled(500, 300, Qt::red), ImageFormat::png},
        {"all 4096 differ", withDistinctColours(4096), ImageFormat::jpeg},
        {"1800 colours", withDistinctColours(1800), ImageFormat::png},
        {"1801 colours", withDistinctColours(1801), ImageFormat::jpeg},
        {"tiny noise, magnified", noise(3, 3, 4), ImageFormat::png},
        {"noise", noise(640, 480, 5), ImageFormat::jpeg},
        {"noise at JPEG's limit", noise(65500, 64, 6), ImageFormat::jpeg},
        {"noise JPEG cannot hold", noise(65501, 64, 7), ImageFormat::png},
        {"noise far beyond", noise(10, 70000, 8), ImageFormat::png},
        {"empty", QImage(), ImageFormat::png},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageCodec::automaticFormat(RasterImage(c.image, PixelScale::x1)), c.expected) << c.name;
    }
}

} // namespace
} // namespace kp
