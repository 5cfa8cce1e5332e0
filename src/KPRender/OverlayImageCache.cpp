/*
 * Looks a picture up by its bytes and decodes only on a miss, within the body's byte and dimension
 * limits.
 */
#include "KPRender/OverlayImageCache.h"

#include "KPAnnotations/ImageOverlayBody.h"
#include "KPAnnotations/ImageOverlayCodec.h"

namespace kp {

OverlayImageCache& OverlayImageCache::shared() {
    static OverlayImageCache cache;
    return cache;
}

std::optional<RasterImage> OverlayImageCache::picture(const QByteArray& data) {
    if (const auto known = pictures_.constFind(data); known != pictures_.cend()) return *known;
    auto decoded =
        ImageOverlayCodec::decode(data, ImageOverlayBody::maximumBytes, ImageOverlayBody::maximumDimension);
    if (!decoded) return std::nullopt;
    // Tested before the insert, so 33 pictures can be held; storing a 34th empties the cache first
    // and leaves it alone there.
    if (pictures_.size() > entryLimit) pictures_.clear();
    pictures_.insert(data, *decoded);
    return decoded;
}

} // namespace kp
