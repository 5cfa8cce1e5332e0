#include "KPMeasure/PixelBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

#include <QColorSpace>
#include <QImage>
#include <QPainter>

namespace kp {

namespace {

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};

} // namespace

// The bytes and the luma plane in one block. A capture of several megapixels touches tens of thousands of
// fresh pages, and faulting them in one by one costs more than the copy itself; asking for transparent huge
// pages cuts that to a few dozen faults.
struct PixelBuffer::Storage {
    std::unique_ptr<void, FreeBlock> block;
    std::uint8_t* bytes = nullptr;
    float* luma = nullptr;

    static std::shared_ptr<const Storage> allocate(std::uint64_t pixels);
};

std::shared_ptr<const PixelBuffer::Storage> PixelBuffer::Storage::allocate(std::uint64_t pixels) {
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    // Eight bytes per pixel in all; refuse sizes whose byte count does not fit rather than wrap around.
    if (pixels > (std::numeric_limits<std::size_t>::max() - hugePage) / 8) return nullptr;
    const std::size_t size = (pixels * 8 + hugePage - 1) / hugePage * hugePage;
    std::unique_ptr<void, FreeBlock> block(std::aligned_alloc(hugePage, size));
    if (!block) return nullptr;
    madvise(block.get(), size, MADV_HUGEPAGE);

    auto storage = std::shared_ptr<Storage>(new (std::nothrow) Storage);
    if (!storage) return nullptr;
    storage->bytes = static_cast<std::uint8_t*>(block.get());
    storage->luma = reinterpret_cast<float*>(storage->bytes + pixels * 4);
    storage->block = std::move(block);
    return storage;
}

namespace {

constexpr QImage::Format bufferFormat = QImage::Format_RGBA8888_Premultiplied;

// Written so that the compiler vectorises it; the weights apply to the encoded bytes.
void fillLuma(const std::uint8_t* __restrict rgba, float* __restrict luma, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        const float r = rgba[4 * i];
        const float g = rgba[4 * i + 1];
        const float b = rgba[4 * i + 2];
        luma[i] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    }
}

// The image's pixels as sRGB, a null image when they cannot be converted.
QImage inSRGB(const QImage& source) {
    const QColorSpace space = source.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        return source.convertedToColorSpace(QColorSpace::SRgb);
    return source;
}

// Converts straight into the buffer rather than through a converted copy of the whole image, which would
// fault in as many fresh pages again.
bool drawInto(std::uint8_t* bytes, const QImage& image) {
    QImage target(bytes, image.width(), image.height(), image.width() * 4, bufferFormat);
    if (target.isNull()) return false;
    QPainter painter(&target);
    if (!painter.isActive()) return false;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image);
    return painter.end();
}

} // namespace

PixelBuffer::PixelBuffer(std::shared_ptr<const Storage> storage, std::int64_t width, std::int64_t height)
    : storage_(std::move(storage)), bytes_(storage_->bytes), luma_(storage_->luma), width_(width),
      height_(height) {}

std::optional<PixelBuffer> PixelBuffer::make(const RasterImage& raster) {
    const QImage& source = raster.qImage();
    const std::int64_t width = source.width();
    const std::int64_t height = source.height();
    if (source.isNull() || width < 1 || height < 1) return std::nullopt;

    const QImage image = inSRGB(source);
    if (image.isNull() || image.width() != width || image.height() != height) return std::nullopt;
    // Pixels in a layout a view can hold need only a copy.
    if (const auto view = pixelView(image)) return make(*view);

    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::shared_ptr<const Storage> storage = Storage::allocate(pixels);
    if (!storage || !drawInto(storage->bytes, image)) return std::nullopt;
    for (std::int64_t y = 0; y < height; ++y)
        fillLuma(storage->bytes + y * width * 4, storage->luma + y * width, width);
    return PixelBuffer(std::move(storage), width, height);
}

std::optional<PixelBuffer> PixelBuffer::make(const PixelView& view) {
    const std::int64_t width = view.width();
    const std::int64_t height = view.height();
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::shared_ptr<const Storage> storage = Storage::allocate(pixels);
    if (!storage) return std::nullopt;
    // The luma of each row is taken while the row is still in cache.
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = storage->bytes + y * width * 4;
        view.copyRowAsRGBA(y, row);
        fillLuma(row, storage->luma + y * width, width);
    }
    return PixelBuffer(std::move(storage), width, height);
}

std::span<const std::uint8_t> PixelBuffer::bytes() const {
    return {bytes_, static_cast<std::size_t>(width_ * height_ * 4)};
}

std::span<const float> PixelBuffer::luminance() const {
    return {luma_, static_cast<std::size_t>(width_ * height_)};
}

std::optional<RGBA8> PixelBuffer::color(std::int64_t x, std::int64_t y) const {
    if (!contains(x, y)) return std::nullopt;
    const std::uint8_t* p = bytes_ + static_cast<std::size_t>(y * width_ + x) * 4;
    return RGBA8{p[0], p[1], p[2], p[3]};
}

std::optional<RGBA8> PixelBuffer::color(ImagePoint at) const {
    const double x = std::floor(at.x.value);
    const double y = std::floor(at.y.value);
    if (!(x >= 0 && y >= 0 && x < static_cast<double>(width_) && y < static_cast<double>(height_)))
        return std::nullopt;
    return color(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
}

std::optional<std::int64_t> detail::wholePart(double coordinate) {
    constexpr double limit = 0x1p62;
    if (!(std::fabs(coordinate) < limit)) return std::nullopt;
    return static_cast<std::int64_t>(coordinate);
}

} // namespace kp
