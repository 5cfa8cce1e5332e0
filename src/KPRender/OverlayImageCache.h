#pragma once

#include "KPImaging/RasterImage.h"

#include <QByteArray>
#include <QHash>

#include <optional>

namespace kp {

// Decoded placed pictures, so that each is decoded once and not on every redraw. Keyed by the picture's
// bytes themselves: two different pictures never share an entry, whatever their hash. Pictures that
// cannot be decoded are not kept, so the next redraw tries again.
class OverlayImageCache final {
public:
    // Above this the cache is emptied as a whole before the next picture is stored.
    static constexpr qsizetype entryLimit = 32;

    OverlayImageCache() = default;
    OverlayImageCache(const OverlayImageCache&) = delete;
    OverlayImageCache& operator=(const OverlayImageCache&) = delete;

    // The one cache the editor's drawing and every export share. Main thread only.
    [[nodiscard]] static OverlayImageCache& shared();

    // The picture of a placed image's PNG bytes; none when they do not decode.
    [[nodiscard]] std::optional<RasterImage> picture(const QByteArray& data);

    [[nodiscard]] qsizetype count() const { return pictures_.size(); }
    void clear() { pictures_.clear(); }

private:
    QHash<QByteArray, RasterImage> pictures_;
};

} // namespace kp
