/*
 * Chooses between PNG and JPEG and hands the pixel work to the codec backends. Encoding passes the
 * image's pixels and scale to the chosen backend; decoding loads the whole file, picks a backend
 * from its leading bytes, not its extension, and attaches the caller's scale. A separate check
 * samples the pixels to suggest a format. No state is kept between calls.
 */
#include "KPImaging/ImageCodec.h"

#include "KPImaging/CodecBackends.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace kp::ImageCodec {

namespace {

constexpr int thumbnailSide = 64;
constexpr std::size_t photographicColourCount = 1800;

// The whole file, or nothing when it cannot be read as a regular file.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    // An empty file gives an empty vector; one that shrank after its size was taken fails the read
    // below.
    std::vector<std::uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return bytes;
}

} // namespace

std::expected<QByteArray, ImageCodecError> encode(const RasterImage& image, ImageFormat format,
                                                  double quality) {
    const double scale = image.pixelScale().value();
    return format == ImageFormat::png ? codec::encodePng(image.qImage(), scale)
                                      : codec::encodeJpeg(image.qImage(), scale, quality);
}

std::expected<RasterImage, ImageCodecError> decode(const std::filesystem::path& file, PixelScale pixelScale) {
    const auto bytes = readFile(file);
    if (!bytes) return std::unexpected(ImageCodecError::decodeFailed(file));
    QImage image;
    if (codec::looksLikePng(*bytes)) {
        image = codec::decodePng(*bytes);
    } else if (codec::looksLikeJpeg(*bytes)) {
        image = codec::decodeJpeg(*bytes);
    }
    // Covers both an unrecognised signature and a backend that gave up, since each leaves the
    // image null.
    if (image.isNull()) return std::unexpected(ImageCodecError::decodeFailed(file));
    return RasterImage(std::move(image), pixelScale);
}

ImageFormat automaticFormat(const RasterImage& image) {
    const QImage& pixels = image.qImage();
    const int width = pixels.width();
    const int height = pixels.height();
    if (std::max(width, height) > jpegMaxDimension || width <= 0 || height <= 0) return ImageFormat::png;

    // Nearest-pixel sampling at the centres of a 64 × 64 grid: what drawing the image into a
    // 64 × 64 bitmap without interpolation gives, without drawing.
    std::array<int, thumbnailSide> columns;
    for (int i = 0; i < thumbnailSide; ++i) {
        // At width 640 the columns run from 5 to 635. The result stays below the width, so narrow
        // images repeat columns instead of reading past the row.
        columns[i] = static_cast<int>((std::int64_t{2 * i + 1} * width) / (2 * thumbnailSide));
    }
    std::array<std::uint32_t, thumbnailSide * thumbnailSide> words;
    std::size_t n = 0;
    for (int j = 0; j < thumbnailSide; ++j) {
        const int y = static_cast<int>((std::int64_t{2 * j + 1} * height) / (2 * thumbnailSide));
        const uchar* row = pixels.constScanLine(y);
        for (const int x : columns)
            std::memcpy(&words[n++], row + qsizetype{x} * 4, 4);
    }
    // std::unique drops only adjacent repeats, so equal words must be brought together first.
    std::sort(words.begin(), words.end());
    const auto distinct = static_cast<std::size_t>(std::unique(words.begin(), words.end()) - words.begin());
    // An image of 40 × 40 has at most 1600 colours, so it stays PNG whatever it shows.
    return distinct > photographicColourCount ? ImageFormat::jpeg : ImageFormat::png;
}

} // namespace kp::ImageCodec
