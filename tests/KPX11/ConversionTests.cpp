#include "KPX11/X11ScreenReader.h"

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

// Long runs go through the vector path, with a tail it does not cover; every word must match the byte rule.
TEST(PixelConversion, LongRunsMatchTheByteRuleWordForWord) {
    for (const bool bigEndian : {false, true}) {
        for (const std::size_t count : {std::size_t{8}, std::size_t{37}, std::size_t{1000}}) {
            std::vector<std::uint32_t> words(count);
            std::uint32_t seed = 0x9e3779b9u;
            for (auto& w : words)
                w = seed = seed * 1664525u + 1013904223u;
            std::vector<std::uint32_t> out(count), inPlace = words;
            convertXPixelsToRGBA(words.data(), out.data(), count, bigEndian);
            for (std::size_t i = 0; i < count; ++i) {
                const auto* in = reinterpret_cast<const std::uint8_t*>(&words[i]);
                const auto* b = reinterpret_cast<const std::uint8_t*>(&out[i]);
                const std::vector<int> want = bigEndian ? std::vector<int>{in[1], in[2], in[3], 255}
                                                        : std::vector<int>{in[2], in[1], in[0], 255};
                ASSERT_EQ((std::vector<int>{b[0], b[1], b[2], b[3]}), want)
                    << "word " << i << " of " << count;
            }
        }
    }
}

} // namespace
} // namespace kp
