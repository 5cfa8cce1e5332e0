// Enlarging gray images for the text engine.

#include "KPRecognition/GrayImage.h"

#include <gtest/gtest.h>

#include <random>

using namespace kp;

namespace {

GrayImage noise(int width, int height) {
    GrayImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height))};
    std::mt19937 random(7);
    for (auto& pixel : image.pixels)
        pixel = static_cast<std::uint8_t>(random() & 0xFF);
    return image;
}

} // namespace

TEST(GrayImageEnlarged, KeepsEachPixelAtTheCenterOfItsBlockAndFlatAreasFlat) {
    const GrayImage image = noise(13, 7);
    const GrayImage big = image.enlarged(3);
    ASSERT_EQ(big.width, 39);
    ASSERT_EQ(big.height, 21);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ASSERT_EQ(big.at(3 * x + 1, 3 * y + 1), image.at(x, y)) << x << "," << y;

    const GrayImage flat{4, 3, std::vector<std::uint8_t>(12, 200)};
    const GrayImage flatBig = flat.enlarged(3);
    for (std::uint8_t pixel : flatBig.pixels)
        ASSERT_EQ(pixel, 200);
    EXPECT_EQ(image.enlarged(1).pixels, image.pixels);
}

// A black stroke on white: the cubic overshoots, and the result must clamp rather than wrap around.
TEST(GrayImageEnlarged, ClampsTheOvershootAtHardEdges) {
    GrayImage stroke{6, 1, {255, 255, 0, 0, 255, 255}};
    const GrayImage big = stroke.enlarged(3);
    EXPECT_EQ(big.at(0, 0), 255);
    EXPECT_EQ(big.at(7, 0), 0);
    // Inside the stroke the values stay dark; an overshoot that wrapped around would come out light.
    for (int x = 7; x <= 10; ++x)
        EXPECT_LE(big.at(x, 0), 16) << x;
}
