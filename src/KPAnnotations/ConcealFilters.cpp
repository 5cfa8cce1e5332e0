#include "KPAnnotations/ConcealFilters.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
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
// end) and sums in floats: no division per pixel, and the column pass runs over whole rows at once,
// which the compiler turns into vector code. Sums of up to 2²⁴ stay exact in a float.

// One box blur of radius r along every row of the packed pixels, in place; pixels past the ends
// repeat the end pixels.
void boxRows(std::uint8_t* pixels, int w, int h, int r) {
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

// The same along the columns, from src to dst. The window slides down all columns at once, one row at
// a time, so that memory is read row by row.
void boxColumns(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int r) {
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
    std::vector<std::uint8_t> means(sums.size());

    for (int y0 = 0; y0 < h; y0 += block) {
        const int y1 = std::min(h, y0 + block);
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* line = source.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                std::uint64_t* s = &sums[static_cast<std::size_t>(x / block) * channels];
                for (int c = 0; c < channels; ++c)
                    s[c] += line[x * channels + c];
            }
        }
        for (int bx = 0; bx < columns; ++bx) {
            const int bw = std::min(w, (bx + 1) * block) - bx * block;
            const Divider divide(static_cast<std::uint64_t>(bw) * (y1 - y0));
            for (int c = 0; c < channels; ++c) {
                const std::size_t i = static_cast<std::size_t>(bx) * channels + c;
                means[i] = divide(sums[i]);
            }
        }
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* line = result.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* m = &means[static_cast<std::size_t>(x / block) * channels];
                for (int c = 0; c < channels; ++c)
                    line[x * channels + c] = m[c];
            }
        }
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
        boxRows(a, w, h, r);
        boxColumns(a, b, w, h, r);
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
