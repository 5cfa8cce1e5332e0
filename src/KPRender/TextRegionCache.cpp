#include "KPRender/TextRegionCache.h"

#include "KPAnnotations/ConcealRenderer.h"
#include "KPRecognition/TextRegionMasker.h"

#include <QHashFunctions>

#include <cstring>

namespace kp {

namespace {

// Aliases only point at entries; they are dropped with the entries, or alone when they pile up.
constexpr std::size_t aliasLimit = 4 * TextRegionCache::entryLimit;

// The whole pixels of rect inside the image, shared with it.
std::optional<RasterImage> searchedArea(const ImageRect& rect, const RasterImage& image) {
    return image.cropped(ConcealRenderer::integralArea(rect, image.bounds()));
}

std::size_t rectHash(const ImageRect& rect) {
    return std::hash<ImageRect>{}(rect);
}

// Over the rectangle and every pixel of the area, row by row (a crop's rows are not contiguous).
std::size_t contentHash(const ImageRect& rect, const QImage& area) {
    std::size_t seed = rectHash(rect);
    const auto rowBytes = static_cast<qsizetype>(area.width()) * 4;
    for (int y = 0; y < area.height(); ++y) {
        seed = qHashBits(area.constScanLine(y), static_cast<std::size_t>(rowBytes), seed);
    }
    return seed;
}

bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    const auto rowBytes = static_cast<std::size_t>(a.width()) * 4;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0) return false;
    }
    return true;
}

} // namespace

std::size_t TextRegionCache::IdentityHash::operator()(const IdentityKey& key) const noexcept {
    std::size_t seed = std::hash<qint64>{}(key.image);
    detail::hashCombine(seed, rectHash(key.rect));
    return seed;
}

TextRegionCache& TextRegionCache::shared() {
    static TextRegionCache cache;
    return cache;
}

TextRegionSearch TextRegionCache::standardSearch() {
    return [](const RasterImage& image, const ImageRect& rect) {
        return TextRegionMasker::textRegions(image, rect, std::nullopt, 2);
    };
}

void TextRegionCache::clear() {
    entries_.clear();
    byIdentity_.clear();
    bytes_ = 0;
}

std::shared_ptr<const TextRegionCache::Entry>
TextRegionCache::findByContent(std::size_t hash, const ImageRect& rect, const QImage& area) const {
    const auto [first, last] = entries_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second->rect == rect && samePixels(it->second->pixels, area)) return it->second;
    }
    return nullptr;
}

void TextRegionCache::store(std::size_t hash, const IdentityKey& identity,
                            std::shared_ptr<const Entry> entry) {
    const qsizetype size = entry->pixels.sizeInBytes();
    if (entries_.size() > entryLimit || bytes_ + size > byteLimit) clear();
    bytes_ += size;
    byIdentity_.insert_or_assign(identity, entry);
    entries_.emplace(hash, std::move(entry));
}

std::expected<std::vector<ImageRect>, RecognitionError>
TextRegionCache::regions(const ImageRect& rect, const RasterImage& image, const TextRegionSearch& search) {
    const IdentityKey identity{image.qImage().cacheKey(), rect};
    if (const auto known = byIdentity_.find(identity); known != byIdentity_.end())
        return known->second->regions;

    const auto area = searchedArea(rect, image);
    // Nothing of the rectangle lies on the image: no text to find.
    if (!area) return std::vector<ImageRect>{};

    const std::size_t hash = contentHash(rect, area->qImage());
    if (auto entry = findByContent(hash, rect, area->qImage())) {
        if (byIdentity_.size() > aliasLimit) byIdentity_.clear();
        byIdentity_.insert_or_assign(identity, entry);
        return entry->regions;
    }

    auto found = search(image, rect);
    if (!found) return found;
    // The entry keeps a copy of the area alone, never the whole image it was cut from.
    QImage pixels = area->qImage().copy();
    if (!pixels.isNull())
        store(hash, identity, std::make_shared<const Entry>(Entry{rect, std::move(pixels), *found}));
    return found;
}

} // namespace kp
