#include "KPImaging/GrayConversion.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kp::GrayConversion {

namespace {

// Rec. 601 luma in 8.8 fixed point; the weights add up to 256 so that white stays 255.
constexpr std::uint32_t redWeight = 77;
constexpr std::uint32_t greenWeight = 150;
constexpr std::uint32_t blueWeight = 29;

inline std::uint8_t luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::uint8_t>((r * redWeight + g * greenWeight + b * blueWeight + 128u) >> 8);
}

// Written over whole 32-bit words with shifts and masks so that the compiler vectorises it.
template <int RedShift, int BlueShift>
inline void grayRow(const std::uint8_t* source, std::uint8_t* target, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, source + 4 * x, 4);
        const std::uint32_t r = (pixel >> RedShift) & 0xFFu;
        const std::uint32_t g = (pixel >> 8) & 0xFFu;
        const std::uint32_t b = (pixel >> BlueShift) & 0xFFu;
        target[x] = luma(r, g, b);
    }
}

inline void bgrxWithGray(std::uint8_t* pixels, std::size_t count, std::uint8_t* gray) {
    for (std::size_t x = 0; x < count; ++x) {
        std::uint8_t* p = pixels + 4 * x;
        const std::uint32_t b = p[0], g = p[1], r = p[2];
        gray[x] = luma(r, g, b);
        p[0] = static_cast<std::uint8_t>(r);
        p[2] = static_cast<std::uint8_t>(b);
        p[3] = 255;
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define KP_HAVE_AVX2_GRAY 1
// Eight pixels of 32-bit words to their gray levels, one in each 32-bit lane.
__attribute__((target("avx2"))) inline __m256i grayLanes(__m256i pixels, __m256i outerWeights) {
    const __m256i lowBytes = _mm256_set1_epi32(0x00ff00ff);
    const __m256i outer = _mm256_madd_epi16(_mm256_and_si256(pixels, lowBytes), outerWeights);
    const __m256i green = _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi32(pixels, 8), lowBytes),
                                            _mm256_set1_epi32(static_cast<int>(greenWeight)));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(outer, green), _mm256_set1_epi32(128)), 8);
}

// The same sums, sixteen pixels at a time: the red and blue bytes of each pixel as one pair of 16-bit lanes
// and green with alpha as the other, each pair multiplied by its weights and added in one instruction. The
// compiler's vectorisation of the loop above widens every byte to 32 bits and is bound by that, at a
// third of this speed; a 4K frame took longer to convert than the X server took to copy it.
__attribute__((target("avx2"))) void grayRowAVX2(const std::uint8_t* source, std::uint8_t* target,
                                                 std::int64_t width, bool rgba) {
    // Bytes 0 and 2 of a pixel are red and blue in RGBA, blue and red in BGRA.
    const __m256i outerWeights = _mm256_set1_epi32(rgba ? static_cast<int>((blueWeight << 16) | redWeight)
                                                        : static_cast<int>((redWeight << 16) | blueWeight));
    std::int64_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i first =
            grayLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x)), outerWeights);
        const __m256i second = grayLanes(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x + 32)), outerWeights);
        // Packing works within 128-bit halves; the permutation puts the sixteen values back in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
    if (rgba)
        grayRow<0, 16>(source + 4 * x, target + x, width - x);
    else
        grayRow<16, 0>(source + 4 * x, target + x, width - x);
}

// Sixteen pixels a step, as above, each also stored back with red and blue swapped and alpha set.
__attribute__((target("avx2"))) void bgrxWithGrayAVX2(std::uint8_t* pixels, std::size_t count,
                                                      std::uint8_t* gray) {
    const __m256i outerWeights = _mm256_set1_epi32(static_cast<int>((redWeight << 16) | blueWeight));
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0,
                                           -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        auto* first = reinterpret_cast<__m256i*>(pixels + 4 * x);
        auto* second = reinterpret_cast<__m256i*>(pixels + 4 * x + 32);
        const __m256i a = _mm256_loadu_si256(first);
        const __m256i b = _mm256_loadu_si256(second);
        const __m256i words = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(grayLanes(a, outerWeights), grayLanes(b, outerWeights)), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + x),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
        _mm256_storeu_si256(first, _mm256_or_si256(_mm256_shuffle_epi8(a, order), alpha));
        _mm256_storeu_si256(second, _mm256_or_si256(_mm256_shuffle_epi8(b, order), alpha));
    }
    bgrxWithGray(pixels + 4 * x, count - x, gray + x);
}

bool hasAVX2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Every pixel of every frame passes through here; an AVX2 build is chosen at load time where available.
[[gnu::target_clones("avx2", "default")]] void rowsToGray(const PixelView& frame, std::uint8_t* pixels,
                                                          std::int64_t begin, std::int64_t end) {
    const bool rgba = frame.layout() == PixelLayout::rgba;
    const std::int64_t width = frame.width();
#ifdef KP_HAVE_AVX2_GRAY
    if (hasAVX2()) {
        for (std::int64_t y = begin; y < end; ++y)
            grayRowAVX2(frame.row(y), pixels + y * width, width, rgba);
        return;
    }
#endif
    for (std::int64_t y = begin; y < end; ++y) {
        std::uint8_t* target = pixels + y * width;
        // Bytes R,G,B,A read as a little-endian word put red in the low byte; B,G,R,A put blue there.
        if constexpr (std::endian::native == std::endian::little) {
            if (rgba)
                grayRow<0, 16>(frame.row(y), target, width);
            else
                grayRow<16, 0>(frame.row(y), target, width);
        } else {
            if (rgba)
                grayRow<24, 8>(frame.row(y), target, width);
            else
                grayRow<8, 24>(frame.row(y), target, width);
        }
    }
}

} // namespace

void convertBGRXToRGBAWithGray(std::uint8_t* pixels, std::size_t count, std::uint8_t* gray) {
#ifdef KP_HAVE_AVX2_GRAY
    if (hasAVX2()) return bgrxWithGrayAVX2(pixels, count, gray);
#endif
    bgrxWithGray(pixels, count, gray);
}

void convertRows(const PixelView& frame, std::uint8_t* target, std::int64_t begin, std::int64_t end) {
    rowsToGray(frame, target, begin, end);
}

} // namespace kp::GrayConversion
