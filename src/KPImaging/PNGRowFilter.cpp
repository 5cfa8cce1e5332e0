#include "KPImaging/PNGRowFilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kp {

namespace {

enum FilterType : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// A filtered byte read as signed, in absolute value: min(v, 256 − v), which vectorises as a byte minimum.
inline std::uint32_t magnitude(std::uint8_t v) {
    return std::min<std::uint8_t>(v, static_cast<std::uint8_t>(0u - v));
}

inline std::uint8_t paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int ab = pb <= pc ? b : c;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : ab);
}

// Each filter writes out[0 … n) and returns the sum of magnitudes; the first `bpp` bytes have no left
// neighbour (a = c = 0), the rest run in one loop without branches on the position, which the compiler
// turns into vector code. Sums over a row of up to 2^24 bytes fit in 32 bits.
[[gnu::target_clones("avx2", "default")]] std::uint64_t applyFilter(FilterType type, const std::uint8_t* row,
                                                                    const std::uint8_t* prior, std::size_t n,
                                                                    std::size_t bpp, bool unsignedSum,
                                                                    std::uint8_t* out) {
    std::uint64_t total = 0;
    const std::size_t head = std::min(bpp, n);
    switch (type) {
    case none:
        std::memcpy(out, row, n);
        break;
    case sub:
        for (std::size_t i = 0; i < head; ++i)
            out[i] = row[i];
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        break;
    case up:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        break;
    case average:
        for (std::size_t i = 0; i < head; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
        break;
    case paeth:
        for (std::size_t i = 0; i < head; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - prior[i]); // the predictor is b when a = c = 0
        for (std::size_t i = bpp; i < n; ++i)
            out[i] =
                static_cast<std::uint8_t>(row[i] - paethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
        break;
    }
    constexpr std::size_t block = std::size_t{1} << 24;
    for (std::size_t start = 0; start < n; start += block) {
        const std::size_t end = std::min(n, start + block);
        std::uint32_t sum = 0;
        if (unsignedSum) {
            for (std::size_t i = start; i < end; ++i)
                sum += out[i];
        } else {
            for (std::size_t i = start; i < end; ++i)
                sum += magnitude(out[i]);
        }
        total += sum;
    }
    return total;
}

} // namespace

PNGRowFilter::PNGRowFilter(std::size_t rowBytes, int bytesPerPixel, Choice choice)
    : rowBytes_(rowBytes), bytesPerPixel_(bytesPerPixel), choice_(choice), previous_(rowBytes, 0),
      candidate_(rowBytes + 1, 0), best_(rowBytes + 1, 0) {}

std::span<const std::uint8_t> PNGRowFilter::filter(const std::uint8_t* row) {
    const auto bpp = static_cast<std::size_t>(bytesPerPixel_);
    std::uint64_t bestSum = std::numeric_limits<std::uint64_t>::max();
    const auto tryFilter = [&](FilterType type) {
        // Between None and Up alone, None's bytes count as they are: a row of high bytes is cheaper as
        // its difference to a zero row above.
        const bool unsignedSum = type == none && choice_ == Choice::noneOrUp;
        const std::uint64_t sum =
            applyFilter(type, row, previous_.data(), rowBytes_, bpp, unsignedSum, candidate_.data() + 1);
        // Ties keep the earlier filter, so None wins over Up on equal sums.
        if (sum < bestSum) {
            bestSum = sum;
            candidate_[0] = type;
            std::swap(candidate_, best_);
        }
    };
    tryFilter(none);
    if (choice_ == Choice::all) tryFilter(sub);
    tryFilter(up);
    if (choice_ == Choice::all) {
        tryFilter(average);
        tryFilter(paeth);
    }
    std::memcpy(previous_.data(), row, rowBytes_);
    return best_;
}

void PNGRowFilter::follow(const std::uint8_t* row) {
    std::memcpy(previous_.data(), row, rowBytes_);
}

} // namespace kp
