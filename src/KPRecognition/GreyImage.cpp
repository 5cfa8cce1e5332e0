#include "KPRecognition/GreyImage.h"

namespace kp {

GreyImage GreyImage::of(const PixelView& image) {
    GreyImage grey;
    grey.width = image.width();
    grey.height = image.height();
    grey.pixels.resize(static_cast<std::size_t>(grey.width) * static_cast<std::size_t>(grey.height));
    // Red and blue trade places between the two layouts; green is always second.
    const bool redFirst = image.layout() == PixelLayout::rgba;
    const int red = redFirst ? 0 : 2;
    const int blue = redFirst ? 2 : 0;
    for (int y = 0; y < grey.height; ++y) {
        const std::uint8_t* in = image.row(y);
        std::uint8_t* out = grey.row(y);
        for (int x = 0; x < grey.width; ++x, in += 4) {
            // Rec. 601 weights in fixed point: the weighting the engines' own grey conversion uses.
            out[x] = static_cast<std::uint8_t>((in[red] * 77 + in[1] * 150 + in[blue] * 29) >> 8);
        }
    }
    return grey;
}

} // namespace kp
