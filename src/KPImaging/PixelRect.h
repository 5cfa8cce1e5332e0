#pragma once

namespace kp {

// A rectangle of whole pixels, counted from the top left corner of an image or a pixel view.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

} // namespace kp
