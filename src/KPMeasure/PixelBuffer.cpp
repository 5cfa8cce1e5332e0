#include "KPMeasure/PixelBuffer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <QColorSpace>
#include <QImage>

namespace kp {

struct PixelBuffer::Storage {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::unique_ptr<float[]> luma;
};

namespace {

constexpr QImage::Format bufferFormat = QImage::Format_RGBA8888_Premultiplied;

// Written so that the compiler vectorises it; the weights apply to the encoded bytes.
void fillLuma(const std::uint8_t* __restrict rgba, float* __restrict luma, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const float r = rgba[4 * i];
        const float g = rgba[4 * i + 1];
        const float b = rgba[4 * i + 2];
        luma[i] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    }
}

// The image's pixels as sRGB in the buffer's layout; a null image when that cannot be done.
QImage inBufferFormat(const QImage& source)
{
    QImage image = source;
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        image = image.convertedToColorSpace(QColorSpace::SRgb);
    if (image.format() != bufferFormat)
        image = image.convertToFormat(bufferFormat);
    return image;
}

} // namespace

PixelBuffer::PixelBuffer(std::shared_ptr<const Storage> storage, std::int64_t width, std::int64_t height)
    : storage_(std::move(storage)), bytes_(storage_->bytes.get()), luma_(storage_->luma.get()), width_(width),
      height_(height)
{
}

std::optional<PixelBuffer> PixelBuffer::make(const RasterImage& raster)
{
    const QImage& source = raster.image();
    const std::int64_t width = source.width();
    const std::int64_t height = source.height();
    if (source.isNull() || width < 1 || height < 1)
        return std::nullopt;

    // Eight bytes per pixel in all; refuse sizes whose byte count does not fit rather than wrap around.
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > std::numeric_limits<std::size_t>::max() / 8)
        return std::nullopt;

    auto storage = std::make_shared<Storage>();
    storage->bytes.reset(new (std::nothrow) std::uint8_t[pixels * 4]);
    storage->luma.reset(new (std::nothrow) float[pixels]);
    if (!storage->bytes || !storage->luma)
        return std::nullopt;

    const QImage image = inBufferFormat(source);
    if (image.isNull() || image.width() != width || image.height() != height)
        return std::nullopt;

    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = storage->bytes.get() + static_cast<std::size_t>(y) * rowBytes;
        std::memcpy(row, image.constScanLine(static_cast<int>(y)), rowBytes);
        fillLuma(row, storage->luma.get() + static_cast<std::size_t>(y * width), width);
    }
    return PixelBuffer(std::move(storage), width, height);
}

std::span<const std::uint8_t> PixelBuffer::bytes() const
{
    return {bytes_, static_cast<std::size_t>(width_ * height_ * 4)};
}

std::span<const float> PixelBuffer::luminance() const
{
    return {luma_, static_cast<std::size_t>(width_ * height_)};
}

std::optional<RGBA8> PixelBuffer::color(std::int64_t x, std::int64_t y) const
{
    if (!contains(x, y))
        return std::nullopt;
    const std::uint8_t* p = bytes_ + static_cast<std::size_t>(y * width_ + x) * 4;
    return RGBA8{p[0], p[1], p[2], p[3]};
}

std::optional<RGBA8> PixelBuffer::color(ImagePoint at) const
{
    const double x = std::floor(at.x.value);
    const double y = std::floor(at.y.value);
    if (!(x >= 0 && y >= 0 && x < static_cast<double>(width_) && y < static_cast<double>(height_)))
        return std::nullopt;
    return color(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
}

std::optional<std::int64_t> detail::wholePart(double coordinate)
{
    constexpr double limit = 0x1p62;
    if (!(std::fabs(coordinate) < limit))
        return std::nullopt;
    return static_cast<std::int64_t>(coordinate);
}

} // namespace kp
