#include "KPEditorUI/ReducedCopy.h"

#include "KPImaging/BandedPainting.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace kp {

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The copy is kept compressed only when that takes it below this share of its plain size: less would
// not repay the decoding.
constexpr double worthwhileShare = 0.5;
// A band that compresses to more than this share of itself is kept as it is, and copied on a repaint.
constexpr double storedShare = 0.8;

} // namespace

ReducedCopy::ReducedCopy(QSize size, QImage::Format format, qsizetype bytesPerLine)
    : size_(size), format_(format), bytesPerLine_(bytesPerLine) {}

std::shared_ptr<const ReducedCopy> ReducedCopy::compress(const QImage& image) {
    if (image.isNull() || image.depth() != 32) return nullptr;
    auto copy = std::make_shared<ReducedCopy>(image.size(), image.format(), qsizetype{image.width()} * 4);
    const int count = (image.height() + bandRows - 1) / bandRows;
    copy->bands_.resize(static_cast<std::size_t>(count));
    BandedPainting::forEachJob(static_cast<std::size_t>(count), [&](std::size_t job) {
        // A compressor holds some hundreds of kilobytes: one per thread, kept for the next copy.
        thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
            libdeflate_alloc_compressor(1));
        const int top = static_cast<int>(job) * bandRows;
        const int rows = std::min(bandRows, image.height() - top);
        const qsizetype line = copy->bytesPerLine_;
        std::vector<unsigned char> plain(static_cast<std::size_t>(line * rows));
        for (int y = 0; y < rows; ++y)
            std::memcpy(plain.data() + line * y, image.constScanLine(top + y),
                        static_cast<std::size_t>(line));
        Band& band = copy->bands_[job];
        if (compressor) {
            std::vector<unsigned char> packed(
                libdeflate_deflate_compress_bound(compressor.get(), plain.size()));
            const std::size_t length = libdeflate_deflate_compress(
                compressor.get(), plain.data(), plain.size(), packed.data(), packed.size());
            if (length > 0 && double(length) <= storedShare * double(plain.size())) {
                packed.resize(length);
                packed.shrink_to_fit();
                band.bytes = std::move(packed);
                return;
            }
        }
        band.bytes = std::move(plain);
        band.stored = true;
    });
    std::size_t total = 0;
    for (const Band& band : copy->bands_)
        total += band.bytes.size();
    const double plainSize = double(copy->bytesPerLine_) * image.height();
    if (double(total) > worthwhileShare * plainSize) return nullptr;
    return copy;
}

QImage ReducedCopy::decode(int index) const {
    const Band& band = bands_[static_cast<std::size_t>(index)];
    const int top = index * bandRows;
    const int rows = std::min(bandRows, size_.height() - top);
    QImage image(size_.width(), rows, format_);
    if (image.isNull()) return image;
    const std::size_t length = static_cast<std::size_t>(bytesPerLine_ * rows);
    // Qt's rows are as long as ours: 32-bit pixels need no padding.
    uchar* const into = image.bits();
    if (band.stored) {
        std::memcpy(into, band.bytes.data(), length);
        return image;
    }
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    std::size_t written = 0;
    if (!decompressor ||
        libdeflate_deflate_decompress(decompressor.get(), band.bytes.data(), band.bytes.size(), into, length,
                                      &written) != LIBDEFLATE_SUCCESS ||
        written != length)
        return QImage();
    return image;
}

QImage ReducedCopy::band(int index) const {
    {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(recent_.begin(), recent_.end(),
                                        [index](const Decoded& d) { return d.band == index; });
        if (found != recent_.end()) {
            recent_.splice(recent_.begin(), recent_, found);
            return found->image;
        }
    }
    // Decoded without the lock, so that threads painting other bands go on meanwhile.
    QImage image = decode(index);
    if (image.isNull()) return image;
    const std::lock_guard lock(mutex_);
    if (std::none_of(recent_.begin(), recent_.end(), [index](const Decoded& d) { return d.band == index; })) {
        recent_.push_front({index, image});
        recentBytes_ += image.sizeInBytes();
        while (recentBytes_ > cachedBytes && recent_.size() > 1) {
            recentBytes_ -= recent_.back().image.sizeInBytes();
            recent_.pop_back();
        }
    }
    return image;
}

QImage ReducedCopy::rows(int top, int height, int& firstRow) const {
    // Smoothing reads a row beyond either edge of what it shows.
    constexpr int margin = 2;
    const int from = std::clamp(top - margin, 0, size_.height() - 1);
    const int to = std::clamp(top + height + margin, from + 1, size_.height());
    const int first = from / bandRows;
    const int last = (to - 1) / bandRows;
    firstRow = first * bandRows;
    if (first == last) return band(first);
    const int end = std::min(size_.height(), (last + 1) * bandRows);
    QImage joined(size_.width(), end - firstRow, format_);
    if (joined.isNull()) return joined;
    for (int i = first; i <= last; ++i) {
        const QImage part = band(i);
        if (part.isNull()) return QImage();
        std::memcpy(joined.scanLine((i - first) * bandRows), part.constBits(),
                    static_cast<std::size_t>(part.sizeInBytes()));
    }
    return joined;
}

} // namespace kp
