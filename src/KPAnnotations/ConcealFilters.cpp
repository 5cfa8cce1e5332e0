#include "KPAnnotations/ConcealFilters.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kp::ConcealFilters {

namespace {

constexpr QImage::Format format = QImage::Format_RGBA8888_Premultiplied;
constexpr int channels = 4;
// Beyond a box of this radius a blur is already a flat average of any image that could be allocated.
constexpr int maximumBoxRadius = 1 << 22;

QImage asPremultiplied(const QImage& source) {
    return source.format() == format ? source : source.convertToFormat(format);
}

// sum ÷ count rounded to nearest, by a 32.32 fixed-point reciprocal: one multiply per component
// instead of a division. For sums up to 255 × count the error stays below 256 × count / 2³²: exact
// for counts below 4096 (every box of the blur), at most one level off for larger pixelate blocks.
struct Divider {
    std::uint64_t reciprocal;
    std::uint64_t half;
    explicit Divider(std::uint64_t count)
        : reciprocal(((std::uint64_t{1} << 32) + count - 1) / count), half(count / 2) {}
    [[nodiscard]] std::uint8_t operator()(std::uint64_t sum) const {
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(((sum + half) * reciprocal) >> 32, 255));
    }
};

// The blur keeps 8-bit pixels between passes (rounding each time costs well under one level in the
// end). A window's sum is an integer; each output divides it by the window's width in floats, rounded
// to nearest, which is no division per pixel. Up to 2²⁴ an integer is exact in a float, so for windows
// whose sums stay below that the running sums are kept in 32-bit integers, four components of a pixel
// side by side in one vector and whole rows at once in the column pass; wider windows sum in floats.

using Int4 = std::int32_t __attribute__((vector_size(16)));
using Float4 = float __attribute__((vector_size(16)));

// The widest window whose sums of 8-bit components stay exact in a float.
constexpr int widestExactWindow = (1 << 24) / 255;

// One box blur of radius r along every row of the packed pixels, in place; pixels past the ends
// repeat the end pixels. Each row is widened to 32-bit components first and narrowed again at the
// end, in loops of their own that the compiler turns into vector code, so that the sliding window
// itself is a few vector operations per pixel.
void boxRowsExact(std::uint8_t* pixels, int w, int h, int r, std::vector<Int4>& wide) {
    const Float4 scale = Float4{} + 1.0f / static_cast<float>(2 * r + 1);
    const int inside = std::min(r, w - 1);
    const std::size_t rowLength = static_cast<std::size_t>(w) * channels;
    wide.resize(2 * static_cast<std::size_t>(w));
    Int4* const in = wide.data();
    Int4* const means = in + w;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = pixels + static_cast<std::size_t>(y) * rowLength;
        auto* widened = reinterpret_cast<std::int32_t*>(in);
        for (std::size_t i = 0; i < rowLength; ++i)
            widened[i] = out[i];
        // The window [-r, r] around pixel 0: r + 1 copies of the first pixel, then the pixels
        // 1...r, and copies of the last one for the part that falls past the end.
        Int4 sum = (r + 1) * in[0] + (r - inside) * in[w - 1];
        for (int i = 1; i <= inside; ++i)
            sum += in[i];
        const auto mean = [&](int i) {
            const Float4 rounded = __builtin_convertvector(sum, Float4) * scale + 0.5f;
            means[i] = __builtin_convertvector(rounded < 255.0f ? rounded : Float4{} + 255.0f, Int4);
        };
        // Where the window lies wholly inside the row, nothing needs clamping.
        const int left = std::min(w, r);
        const int right = std::max(left, w - r - 1);
        int i = 0;
        for (; i < left; ++i) {
            mean(i);
            sum += in[std::min(i + r + 1, w - 1)] - in[0];
        }
        for (; i < right; ++i) {
            mean(i);
            sum += in[i + r + 1] - in[i - r];
        }
        for (; i < w; ++i) {
            mean(i);
            sum += in[w - 1] - in[std::max(i - r, 0)];
        }
        const auto* narrowed = reinterpret_cast<const std::int32_t*>(means);
        for (std::size_t k = 0; k < rowLength; ++k)
            out[k] = static_cast<std::uint8_t>(narrowed[k]);
    }
}

// The same along the columns, from src to dst. The window slides down all columns at once, one row at
// a time, so that memory is read row by row.
void boxColumnsExact(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int r,
                     std::vector<std::int32_t>& sums) {
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    const std::size_t rowLength = static_cast<std::size_t>(w) * channels;
    const auto row = [&](int y) {
        return src + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * rowLength;
    };
    sums.resize(rowLength);
    std::int32_t* const s = sums.data();
    {
        const int inside = std::min(r, h - 1);
        const std::uint8_t* first = row(0);
        const std::uint8_t* last = row(h - 1);
        for (std::size_t i = 0; i < rowLength; ++i)
            s[i] = (r + 1) * first[i] + (r - inside) * last[i];
        for (int y = 1; y <= inside; ++y) {
            const std::uint8_t* line = row(y);
            for (std::size_t i = 0; i < rowLength; ++i)
                s[i] += line[i];
        }
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * rowLength;
        const std::uint8_t* entering = row(y + r + 1);
        const std::uint8_t* leaving = row(y - r);
        for (std::size_t i = 0; i < rowLength; ++i) {
            out[i] = static_cast<std::uint8_t>(std::min(static_cast<float>(s[i]) * scale + 0.5f, 255.0f));
            s[i] += entering[i] - leaving[i];
        }
    }
}

// Wider windows, summed in floats as above.
void boxRowsWide(std::uint8_t* pixels, int w, int h, int r) {
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    const int inside = std::min(r, w - 1);
    std::vector<float> in(static_cast<std::size_t>(w) * channels);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = pixels + static_cast<std::size_t>(y) * w * channels;
        std::copy_n(out, in.size(), in.begin());
        float sum[channels];
        // The window [-r, r] around pixel 0: r + 1 copies of the first pixel, then the pixels
        // 1...r, and copies of the last one for the part that falls past the end.
        for (int c = 0; c < channels; ++c) {
            float s = static_cast<float>(r + 1) * in[c] +
                      static_cast<float>(r - inside) * in[(w - 1) * channels + c];
            for (int i = 1; i <= inside; ++i)
                s += in[i * channels + c];
            sum[c] = s;
        }
        for (int i = 0; i < w; ++i) {
            const float* entering = &in[std::min(i + r + 1, w - 1) * channels];
            const float* leaving = &in[std::max(i - r, 0) * channels];
            for (int c = 0; c < channels; ++c) {
                out[i * channels + c] = static_cast<std::uint8_t>(std::min(sum[c] * scale + 0.5f, 255.0f));
                sum[c] += entering[c] - leaving[c];
            }
        }
    }
}

void boxColumnsWide(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int r) {
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    const std::size_t rowLength = static_cast<std::size_t>(w) * channels;
    const auto row = [&](int y) {
        return src + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * rowLength;
    };
    std::vector<float> sums(rowLength);
    {
        const int inside = std::min(r, h - 1);
        const std::uint8_t* first = row(0);
        const std::uint8_t* last = row(h - 1);
        for (std::size_t i = 0; i < rowLength; ++i) {
            sums[i] = static_cast<float>(r + 1) * first[i] + static_cast<float>(r - inside) * last[i];
        }
        for (int y = 1; y <= inside; ++y) {
            const std::uint8_t* line = row(y);
            for (std::size_t i = 0; i < rowLength; ++i)
                sums[i] += line[i];
        }
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * rowLength;
        const std::uint8_t* entering = row(y + r + 1);
        const std::uint8_t* leaving = row(y - r);
        for (std::size_t i = 0; i < rowLength; ++i) {
            out[i] = static_cast<std::uint8_t>(std::min(sums[i] * scale + 0.5f, 255.0f));
            sums[i] += static_cast<float>(entering[i]) - static_cast<float>(leaving[i]);
        }
    }
}

// Scratch pixels for the blur, kept between calls: a drag re-renders the same area many times, and
// fresh memory costs a page fault per 4 KiB. Only areas up to 16 MiB are kept.
class Scratch {
public:
    std::uint8_t* get(std::size_t size) {
        if (buffer_.size() < size) buffer_.resize(size);
        return buffer_.data();
    }
    void release(std::size_t size) {
        if (size > keptSize) std::vector<std::uint8_t>().swap(buffer_);
    }

    // A row's pixels widened and their means, and a row's column sums, for the passes.
    std::vector<Int4> row;
    std::vector<std::int32_t> sums;

private:
    static constexpr std::size_t keptSize = 16u << 20;
    std::vector<std::uint8_t> buffer_;
};

} // namespace

std::array<int, 3> boxWidths(double sigma) {
    // Three boxes of widths wl or wl + 2 (odd), as many of each as brings the variance of the
    // succession closest to sigma²; a box of width w has variance (w² − 1) / 12.
    constexpr int n = 3;
    const double s =
        std::clamp(std::isnan(sigma) ? 1.0 : sigma, 1.0, static_cast<double>(maximumBoxRadius) / 2);
    const double ideal = std::sqrt(12 * s * s / n + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * s * s - n * double(wl) * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i)
        widths[i] = i < m ? wl : wu;
    return widths;
}

QImage pixellate(const QImage& input, int blockSize) {
    const QImage source = asPremultiplied(input);
    const int w = source.width(), h = source.height();
    QImage result(w, h, format);
    if (source.isNull() || result.isNull()) return {};
    result.setColorSpace(source.colorSpace());
    const int block = std::clamp(blockSize, 2, std::max({w, h, 2}));
    const int columns = (w + block - 1) / block;
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(columns) * channels);
    std::vector<std::uint32_t> means(static_cast<std::size_t>(columns));

    for (int y0 = 0; y0 < h; y0 += block) {
        const int y1 = std::min(h, y0 + block);
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* line = source.constScanLine(y);
            for (int bx = 0; bx < columns; ++bx) {
                // One row of one block stays far below 2³² in each component.
                std::uint32_t r = 0, g = 0, b = 0, a = 0;
                const std::uint8_t* p = line + static_cast<std::size_t>(bx) * block * channels;
                const std::uint8_t* end =
                    line + static_cast<std::size_t>(std::min(w, (bx + 1) * block)) * channels;
                for (; p < end; p += channels)
                    r += p[0], g += p[1], b += p[2], a += p[3];
                std::uint64_t* s = &sums[static_cast<std::size_t>(bx) * channels];
                s[0] += r, s[1] += g, s[2] += b, s[3] += a;
            }
        }
        for (int bx = 0; bx < columns; ++bx) {
            const int bw = std::min(w, (bx + 1) * block) - bx * block;
            const Divider divide(static_cast<std::uint64_t>(bw) * (y1 - y0));
            std::uint8_t mean[channels];
            for (int c = 0; c < channels; ++c)
                mean[c] = divide(sums[static_cast<std::size_t>(bx) * channels + c]);
            std::memcpy(&means[static_cast<std::size_t>(bx)], mean, sizeof mean);
        }
        // The block row's first line, then copies of it.
        auto* first = reinterpret_cast<std::uint32_t*>(result.scanLine(y0));
        for (int bx = 0; bx < columns; ++bx) {
            const int x0 = bx * block;
            std::fill_n(first + x0, std::min(w, x0 + block) - x0, means[static_cast<std::size_t>(bx)]);
        }
        for (int y = y0 + 1; y < y1; ++y)
            std::memcpy(result.scanLine(y), first, static_cast<std::size_t>(w) * channels);
    }
    return result;
}

QImage gaussianBlur(const QImage& input, double sigma) {
    const QImage source = asPremultiplied(input);
    const int w = source.width(), h = source.height();
    if (source.isNull() || w <= 0 || h <= 0) return {};
    QImage result(w, h, format);
    if (result.isNull()) return {};
    result.setColorSpace(source.colorSpace());

    // Packed rows: RGBA8888 rows of whole 32-bit pixels carry no padding.
    if (result.bytesPerLine() != static_cast<qsizetype>(w) * channels) return {};
    const std::size_t rowLength = static_cast<std::size_t>(w) * channels;
    const std::size_t size = rowLength * h;
    thread_local Scratch scratch;
    std::uint8_t* a = scratch.get(size);
    std::uint8_t* b = result.bits();
    for (int y = 0; y < h; ++y)
        std::copy_n(source.constScanLine(y), rowLength, a + y * rowLength);
    // Three rounds, each rows in place then columns into the other buffer: the last lands in result.
    const auto widths = boxWidths(sigma);
    for (std::size_t k = 0; k < widths.size(); ++k) {
        const int r = (widths[k] - 1) / 2;
        if (2 * r + 1 <= widestExactWindow) {
            boxRowsExact(a, w, h, r, scratch.row);
            boxColumnsExact(a, b, w, h, r, scratch.sums);
        } else {
            boxRowsWide(a, w, h, r);
            boxColumnsWide(a, b, w, h, r);
        }
        std::swap(a, b);
    }
    static_assert(std::tuple_size_v<decltype(boxWidths(1.0))> % 2 == 1,
                  "an odd number of rounds ends in result");
    scratch.release(size);
    return result;
}

std::optional<Premultiplied> average(const QImage& input) {
    const QImage source = asPremultiplied(input);
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) return std::nullopt;
    std::uint64_t sums[channels] = {};
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* line = source.constScanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            for (int c = 0; c < channels; ++c)
                sums[c] += line[x * channels + c];
        }
    }
    const std::uint64_t count = static_cast<std::uint64_t>(source.width()) * source.height();
    const auto mean = [&](int c) { return static_cast<std::uint8_t>((sums[c] + count / 2) / count); };
    return Premultiplied{mean(0), mean(1), mean(2), mean(3)};
}

} // namespace kp::ConcealFilters
