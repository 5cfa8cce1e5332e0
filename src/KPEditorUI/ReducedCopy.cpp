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
// Below this size a plain copy costs too little memory to be worth decoding on every repaint.
constexpr qsizetype smallestCompressed = qsizetype{1} << 20;
// A band that compresses to more than this share of itself is kept as it is, and copied on a repaint.
constexpr double storedShare = 0.8;

} // namespace

ReducedCopy::ReducedCopy(QSize size, QImage::Format format, qsizetype bytesPerLine)
    : size_(size), format_(format), bytesPerLine_(bytesPerLine) {}

std::shared_ptr<const ReducedCopy> ReducedCopy::compress(const QImage& image) {
    if (image.isNull() || image.depth() != 32 || image.sizeInBytes() < smallestCompressed) return nullptr;
    auto copy = std::make_shared<ReducedCopy>(image.size(), image.format(), qsizetype{image.width()} * 4);
    const int count = (image.height() + bandRows - 1) / bandRows;
    copy->bands_.resize(static_cast<std::size_t>(count));
    // A run of bands for each thread, each with a compressor of its own, freed once the run is done.
    const int threads = std::max(1, BandedPainting::threads());
    const int perJob = (count + threads - 1) / threads;
    BandedPainting::forEachJob(static_cast<std::size_t>(threads), [&](std::size_t job) {
        const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
            libdeflate_alloc_compressor(1));
        const int end = std::min(count, (static_cast<int>(job) + 1) * perJob);
        for (int index = static_cast<int>(job) * perJob; index < end; ++index) {
            // Qt's rows of 32-bit pixels need no padding: a band's rows lie one after another.
            const int rows = std::min(bandRows, image.height() - index * bandRows);
            const uchar* const plain = image.constScanLine(index * bandRows);
            const std::size_t length = static_cast<std::size_t>(copy->bytesPerLine_ * rows);
            Band& band = copy->bands_[static_cast<std::size_t>(index)];
            if (compressor) {
                std::vector<unsigned char> packed(
                    libdeflate_deflate_compress_bound(compressor.get(), length));
                const std::size_t packedLength = libdeflate_deflate_compress(compressor.get(), plain, length,
                                                                             packed.data(), packed.size());
                if (packedLength > 0 && double(packedLength) <= storedShare * double(length)) {
                    packed.resize(packedLength);
                    packed.shrink_to_fit();
                    band.bytes = std::move(packed);
                    continue;
                }
            }
            band.bytes.assign(plain, plain + length);
            band.stored = true;
        }
    });
    std::size_t total = 0;
    for (const Band& band : copy->bands_)
        total += band.bytes.size();
    const double plainSize = double(copy->bytesPerLine_) * image.height();
    if (double(total) > worthwhileShare * plainSize) return nullptr;
    return copy;
}

bool ReducedCopy::decode(int index, uchar* into) const {
    const Band& band = bands_[static_cast<std::size_t>(index)];
    const int rows = std::min(bandRows, size_.height() - index * bandRows);
    const std::size_t length = static_cast<std::size_t>(bytesPerLine_ * rows);
    if (band.stored) {
        std::memcpy(into, band.bytes.data(), length);
        return true;
    }
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    std::size_t written = 0;
    return decompressor &&
           libdeflate_deflate_decompress(decompressor.get(), band.bytes.data(), band.bytes.size(), into,
                                         length, &written) == LIBDEFLATE_SUCCESS &&
           written == length;
}

QImage ReducedCopy::rows(int top, int height, int& firstRow) const {
    // Smoothing reads a row beyond either edge of what it shows.
    constexpr int margin = 2;
    const int from = std::clamp(top - margin, 0, size_.height() - 1);
    const int to = std::clamp(top + height + margin, from + 1, size_.height());
    const int first = from / bandRows;
    const int last = (to - 1) / bandRows;
    firstRow = first * bandRows;
    {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(recent_.begin(), recent_.end(),
                                        [&](const Decoded& d) { return d.first == first && d.last == last; });
        if (found != recent_.end()) {
            recent_.splice(recent_.begin(), recent_, found);
            return found->image;
        }
    }
    const int end = std::min(size_.height(), (last + 1) * bandRows);
    QImage joined(size_.width(), end - firstRow, format_);
    if (joined.isNull()) return joined;
    // Qt's rows are as long as ours: 32-bit pixels need no padding.
    for (int i = first; i <= last; ++i) {
        uchar* const into = joined.scanLine((i - first) * bandRows);
        // A run kept for other rows may hold this band already.
        QImage kept;
        int keptFirst = 0;
        {
            const std::lock_guard lock(mutex_);
            const auto found = std::find_if(recent_.begin(), recent_.end(),
                                            [i](const Decoded& d) { return d.first <= i && i <= d.last; });
            if (found != recent_.end()) {
                kept = found->image;
                keptFirst = found->first;
            }
        }
        if (!kept.isNull()) {
            const int rows = std::min(bandRows, size_.height() - i * bandRows);
            std::memcpy(into, kept.constScanLine((i - keptFirst) * bandRows),
                        static_cast<std::size_t>(bytesPerLine_ * rows));
            continue;
        }
        // Decoded without the lock, so that threads painting other bands go on meanwhile.
        if (!decode(i, into)) return QImage();
    }
    const std::lock_guard lock(mutex_);
    if (joined.sizeInBytes() <= cachedBytes) {
        recent_.push_front({first, last, joined});
        recentBytes_ += joined.sizeInBytes();
        while (recentBytes_ > cachedBytes && recent_.size() > 1) {
            recentBytes_ -= recent_.back().image.sizeInBytes();
            recent_.pop_back();
        }
    }
    return joined;
}

} // namespace kp
