#pragma once

#include "KPRender/OverlayImageCache.h"
#include "KPRender/TextRegionCache.h"

#include <QImage>

#include <functional>

namespace kp {

// What drawing annotations reaches beyond the painter: the caches, the text search of text-only
// concealment and the memory for bitmaps. The editor and every export use the standard set; tests
// replace a part to reach a failure.
struct RenderServices {
    // A bitmap of that size in Format_RGBA8888_Premultiplied, or a null image when there is no memory.
    using Allocator = std::function<QImage(int width, int height)>;

    // QPainter loses precision beyond about 32,000 pixels, so large outputs are drawn in tiles no
    // larger than this on either side.
    static constexpr int standardTileSize = 16384;

    TextRegionCache* textRegions = &TextRegionCache::shared();
    OverlayImageCache* pictures = &OverlayImageCache::shared();
    TextRegionSearch searchText = TextRegionCache::standardSearch();
    Allocator allocate = standardAllocator();
    int tileSize = standardTileSize;
    // Whether a flatten may spread its work over several threads: filters side by side, the output's
    // rows in bands. Either way it gives the same pixels; tests compare the two.
    bool parallel = true;

    [[nodiscard]] static Allocator standardAllocator() {
        return [](int width, int height) {
            return QImage(width, height, QImage::Format_RGBA8888_Premultiplied);
        };
    }
};

} // namespace kp
