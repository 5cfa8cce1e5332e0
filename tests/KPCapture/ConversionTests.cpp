#include "KPCapture/X11ScreenReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace kp {
namespace {

TEST(PixelConversion, ServerWordsBecomeOpaqueRGBABytes) {
    // 0x__RRGGBB with garbage in the pad byte, as little- and big-endian servers send it.
    const std::vector<std::uint32_t> little{0x5a112233, 0x00ffffff, 0xff000000, 0x00000080};
    std::vector<std::uint32_t> out(little.size());
    convertXPixelsToRGBA(little.data(), out.data(), little.size(), false);
    const auto bytes = [&](std::size_t i) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&out[i]);
        return std::vector<int>{b[0], b[1], b[2], b[3]};
    };
    EXPECT_EQ(bytes(0), (std::vector<int>{0x11, 0x22, 0x33, 255}));
    EXPECT_EQ(bytes(1), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(bytes(2), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(bytes(3), (std::vector<int>{0, 0, 0x80, 255}));

    // Big-endian bytes __ RR GG BB read as a little-endian word.
    const std::vector<std::uint32_t> big{0x3322115a};
    convertXPixelsToRGBA(big.data(), out.data(), 1, true);
    EXPECT_EQ(bytes(0), (std::vector<int>{0x11, 0x22, 0x33, 255}));
}

} // namespace
} // namespace kp
