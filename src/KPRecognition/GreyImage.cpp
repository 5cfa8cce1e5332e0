#include "KPRecognition/GreyImage.h"

namespace kp {

GreyImage GreyImage::of(const RgbaView& image) {
    GreyImage grey;
    if (image.isEmpty() || image.data == nullptr) {
        return grey;
    }
    grey.width = image.width;
    grey.height = image.height;
    grey.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.data + static_cast<std::ptrdiff_t>(y) * image.bytesPerRow;
        std::uint8_t* out = grey.row(y);
        for (int x = 0; x < image.width; ++x, in += 4) {
            // Rec. 601 weights in fixed point: the weighting the engines' own grey conversion uses.
            out[x] = static_cast<std::uint8_t>((in[0] * 77 + in[1] * 150 + in[2] * 29) >> 8);
        }
    }
    return grey;
}

} // namespace kp
