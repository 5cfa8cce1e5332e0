// The placed-image codec. Bytes that start like a PNG go to the decoder as a stored overlay's data
// would; anything else describes a picture (width, height, size limit, pixels) that is encoded, then
// decoded back and checked against the shrinking rule.
#include "KPAnnotations/ImageOverlayBody.h"
#include "KPAnnotations/ImageOverlayCodec.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kp;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        const QByteArray png(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        if (const auto image = ImageOverlayCodec::decode(png, ImageOverlayBody::maximumBytes, 256)) {
            if (image->qImage().width() > 256 || image->qImage().height() > 256) std::abort();
        }
        return 0;
    }
    if (size < 4) return 0;
    const int width = 1 + data[1] % 64, height = 1 + data[2] % 64, limit = 1 + data[3] % 80;
    QImage pixels(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = pixels.scanLine(y);
        for (int i = 0; i < width * 4; ++i) {
            const std::size_t at = 4 + (static_cast<std::size_t>(y) * width * 4 + i);
            line[i] = size > 4 ? data[4 + (at - 4) % (size - 4)] : 0;
        }
        // Premultiplied components never exceed their alpha.
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                line[x * 4 + c] = std::min(line[x * 4 + c], line[x * 4 + 3]);
        }
    }
    const RasterImage image(pixels, PixelScale(1));
    const auto png = ImageOverlayCodec::encode(image, limit);
    if (!png) std::abort();
    const auto back = ImageOverlayCodec::decode(*png, ImageOverlayBody::maximumBytes, 80);
    if (!back) std::abort();
    const int longest = std::max(width, height);
    const int expectedWidth =
        limit < longest ? static_cast<int>(static_cast<double>(limit) / longest * width) : width;
    const int expectedHeight =
        limit < longest ? static_cast<int>(static_cast<double>(limit) / longest * height) : height;
    const QImage& decoded = back->qImage();
    // A side that would shrink to nothing keeps the picture at full size.
    if (expectedWidth > 0 && expectedHeight > 0) {
        if (decoded.width() != expectedWidth || decoded.height() != expectedHeight) std::abort();
    } else if (decoded.width() != width || decoded.height() != height) {
        std::abort();
    }
    if (limit >= longest && decoded != pixels) std::abort(); // unshrunk: lossless

    const auto body = ImageOverlayBody::make(image, ImageRect(0, 0, 10, 10));
    if (!body || !(body->naturalAspect > 0)) std::abort();
    return 0;
}
