#include "KPImaging/GrayConversion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kp {
namespace {

// The one-pass conversion of a server's B, G, R, pad pixels gives the RGBA bytes a byte swap gives, and
// the gray levels convertRows makes of those, whatever the pad byte holds. The counts cover the vector
// loop's sixteen-pixel steps and the pixels left over after them.
TEST(GrayConversion, BGRXToRGBAWithGrayMatchesTheTwoSteps) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const int count : {1, 15, 16, 17, 40, 3840}) {
        SCOPED_TRACE(count);
        std::vector<std::uint8_t> pixels(4 * static_cast<std::size_t>(count));
        for (auto& b : pixels)
            b = static_cast<std::uint8_t>(byte(random));
        // The extremes of each channel, where rounding and saturation would show.
        const std::uint8_t corners[][4] = {
            {0, 0, 0, 9}, {255, 255, 255, 0}, {255, 0, 0, 77}, {0, 0, 255, 255}};
        for (int i = 0; i < 4 && i < count; ++i)
            std::copy(std::begin(corners[i]), std::end(corners[i]), pixels.begin() + 4 * i);

        std::vector<std::uint8_t> rgba(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            rgba[i] = pixels[i + 2];
            rgba[i + 1] = pixels[i + 1];
            rgba[i + 2] = pixels[i];
            rgba[i + 3] = 255;
        }
        std::vector<std::uint8_t> expectedGray(static_cast<std::size_t>(count));
        const auto view = PixelView::make(rgba.data(), count, 1, 4 * count, PixelLayout::rgba);
        ASSERT_TRUE(view);
        GrayConversion::convertRows(*view, expectedGray.data(), 0, 1);

        std::vector<std::uint8_t> gray(static_cast<std::size_t>(count), 1);
        GrayConversion::convertBGRXToRGBAWithGray(pixels.data(), static_cast<std::size_t>(count),
                                                  gray.data());
        EXPECT_EQ(pixels, rgba);
        EXPECT_EQ(gray, expectedGray);
    }
}

} // namespace
} // namespace kp
