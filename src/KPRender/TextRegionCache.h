#pragma once

#include "KPGeometry/ImageRect.h"
#include "KPImaging/RasterImage.h"
#include "KPRecognition/RecognitionError.h"

#include <QImage>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kp {

// Finds the text inside one rectangle of an image, in pixels of the whole image: what a text-only
// concealment pixelates. A failure is an error, never an empty list.
using TextRegionSearch = std::function<std::expected<std::vector<ImageRect>, RecognitionError>(
    const RasterImage&, const ImageRect&)>;

// The text regions found so far, so that a text-only concealment is recognised once per image and
// rectangle, not on every redraw or export. Only successful searches are kept: a failure is searched
// again next time.
//
// An entry is found by what the search saw: the rectangle and the pixels under it, which the entry keeps
// (a copy of that area only), so a recomposed but equal raster (each export composes its own) finds it
// too, and two images can never be taken for one another. The image's cacheKey() leads to the entry
// without comparing pixels on every redraw: Qt never gives two bitmaps the same key, and an image that is
// written to gets a new one.
class TextRegionCache final {
public:
    // Above these the cache is emptied as a whole before the next entry is stored.
    static constexpr std::size_t entryLimit = 64;
    static constexpr qsizetype byteLimit = qsizetype{256} << 20;

    TextRegionCache() = default;
    TextRegionCache(const TextRegionCache&) = delete;
    TextRegionCache& operator=(const TextRegionCache&) = delete;

    // The one cache the editor's drawing and every export share. Main thread only.
    [[nodiscard]] static TextRegionCache& shared();
    // The text-region search of the recogniser, its boxes grown by 2 pixels.
    [[nodiscard]] static TextRegionSearch standardSearch();

    // The text regions inside rect of image: kept ones, or those the search finds (then kept).
    [[nodiscard]] std::expected<std::vector<ImageRect>, RecognitionError>
    regions(const ImageRect& rect, const RasterImage& image, const TextRegionSearch& search);

    [[nodiscard]] std::size_t count() const { return entries_.size(); }
    void clear();

private:
    struct Entry {
        ImageRect rect;
        QImage pixels; // the searched area, a copy of its own
        std::vector<ImageRect> regions;
    };
    struct IdentityKey {
        qint64 image;
        ImageRect rect;
        friend bool operator==(const IdentityKey&, const IdentityKey&) = default;
    };
    struct IdentityHash {
        std::size_t operator()(const IdentityKey& key) const noexcept;
    };

    [[nodiscard]] std::shared_ptr<const Entry> findByContent(std::size_t hash, const ImageRect& rect,
                                                             const QImage& area) const;
    void store(std::size_t hash, const IdentityKey& identity, std::shared_ptr<const Entry> entry);

    std::unordered_multimap<std::size_t, std::shared_ptr<const Entry>> entries_;
    std::unordered_map<IdentityKey, std::shared_ptr<const Entry>, IdentityHash> byIdentity_;
    qsizetype bytes_ = 0;
};

} // namespace kp
