#include "KPAnnotations/ImageOverlayCodec.h"

#include "KPImaging/CodecBackends.h"
#include "KPImaging/ImageCodec.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace kp::ImageOverlayCodec {

namespace {

// The PNG signature, then the IHDR chunk: length 13, type, width, height (big-endian).
constexpr std::size_t ihdrWidthOffset = 16;
constexpr std::size_t headerLength = 24;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

} // namespace

std::optional<QByteArray> encode(const RasterImage& image, int maximumDimension) {
    const int width = image.qImage().width(), height = image.qImage().height();
    const int longest = std::max(width, height);
    QImage pixels = image.qImage();
    if (maximumDimension < longest) {
        const double s = static_cast<double>(maximumDimension) / longest;
        // Truncated, not rounded: 2048 / 2215 × 2215 is a hair below 2048 and gives 2047.
        const int w = static_cast<int>(s * width), h = static_cast<int>(s * height);
        // A picture that cannot be shrunk is encoded at full size; the byte limit then decides.
        if (w > 0 && h > 0) {
            const auto shrunk = image.resized(ImageSize::fromPixels(w, h), Interpolation::high);
            if (shrunk) pixels = shrunk->qImage();
        }
    }
    // At scale 1 the codec records no resolution.
    const auto png = ImageCodec::encode(RasterImage(pixels, PixelScale::x1), ImageFormat::png, 1);
    if (!png) return std::nullopt;
    return *png;
}

std::optional<RasterImage> decode(const QByteArray& png, qsizetype maximumBytes, int maximumDimension) {
    if (png.size() > maximumBytes || static_cast<std::size_t>(png.size()) < headerLength) return std::nullopt;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(png.constData()),
                          static_cast<std::size_t>(png.size()));
    if (!codec::looksLikePng(bytes) || std::string_view(png.constData() + 12, 4) != "IHDR")
        return std::nullopt;
    const std::uint32_t width = bigEndian32(bytes.data() + ihdrWidthOffset);
    const std::uint32_t height = bigEndian32(bytes.data() + ihdrWidthOffset + 4);
    const auto limit = static_cast<std::uint32_t>(std::max(maximumDimension, 0));
    if (width == 0 || height == 0 || width > limit || height > limit) return std::nullopt;
    QImage image = codec::decodePng(bytes);
    if (image.isNull()) return std::nullopt;
    return RasterImage(std::move(image), PixelScale::x1);
}

} // namespace kp::ImageOverlayCodec
