// PNG through libpng. libpng reports errors by longjmp to the setjmp of the current call, so every
// function that calls into libpng under setjmp keeps only trivially destructible locals alive across
// those calls; the owning objects (handles, the output, the image) live in the caller's frame.
#include "KPImaging/CodecBackends.h"

#include <QtGui/qrgb.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace kp::codec {

namespace {

// Measured on 2880 × 1800 interface and photo-like images (bench/KPImaging): with libpng's per-row
// adaptive filters, zlib level 3 (greedy matching) is about twice as fast as the default level 6 and,
// on interface images with their long flat runs, even a little smaller; photos grow by about 13 %.
constexpr int pngCompressionLevel = 3;

[[noreturn]] void onPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {
    // Warnings are about ancillary chunks that are ignored anyway; stay quiet.
}

// Owns a libpng read or write structure with its info structure.
template <bool Writing> class PngHandle {
public:
    PngHandle() {
        png_ = Writing ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning)
                       : png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngHandle() {
        if constexpr (Writing) {
            png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
        } else {
            png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
        }
    }
    PngHandle(const PngHandle&) = delete;
    PngHandle& operator=(const PngHandle&) = delete;

    [[nodiscard]] bool isValid() const { return png_ && info_; }
    [[nodiscard]] png_structp png() const { return png_; }
    [[nodiscard]] png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

using PngWriteHandle = PngHandle<true>;
using PngReadHandle = PngHandle<false>;

struct OutputSink {
    QByteArray* bytes;
};

void writeToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<OutputSink*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        sink->bytes->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) png_error(png, "out of memory");
}

void flushSink(png_structp) {}

struct InputSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

void readFromSource(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<InputSource*>(png_get_io_ptr(png));
    if (length > source->size - source->position) png_error(png, "truncated");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

bool isOpaque(const QImage& image) {
    const auto width = static_cast<std::size_t>(image.width());
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::uint32_t all = 0xFFFFFFFFu;
        for (std::size_t x = 0; x < width; ++x)
            all &= row[x];
        if (qAlpha(all) != 0xFF) return false;
    }
    return true;
}

// RGBA8888 read as a 32-bit word keeps alpha in the top byte on little-endian machines, where
// the premultiply helpers, which treat the three colour channels alike, apply unchanged.
void unpremultiplyRow(const std::uint8_t* in, std::uint8_t* out, int width) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    for (int x = 0; x < width; ++x) {
        QRgb word;
        std::memcpy(&word, in + 4 * x, 4);
        word = qUnpremultiply(word);
        std::memcpy(out + 4 * x, &word, 4);
    }
}

struct PngWriteJob {
    const QImage* image;
    bool opaque;
    double pixelsPerPoint;
    std::uint8_t* scratchRow; // width × 4 bytes, used for rows with transparency
};

bool runPngWrite(const PngWriteHandle& handle, OutputSink* sink, const PngWriteJob& job) {
    png_structp png = handle.png();
    png_infop info = handle.info();
    if (setjmp(png_jmpbuf(png))) return false;

    const QImage& image = *job.image;
    const auto width = static_cast<png_uint_32>(image.width());
    const auto height = static_cast<png_uint_32>(image.height());
    png_set_write_fn(png, sink, writeToSink, flushSink);
    png_set_compression_level(png, pngCompressionLevel);
    png_set_IHDR(png, info, width, height, 8, job.opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job.pixelsPerPoint > 1) {
        const double perMetre = std::round(dotsPerInch(job.pixelsPerPoint) / 0.0254);
        const auto clamped = static_cast<png_uint_32>(std::min(perMetre, double{0x7FFFFFFF}));
        png_set_pHYs(png, info, clamped, clamped, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // An opaque image is written as RGB: the fourth byte of each pixel is dropped on the way.
    if (job.opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);

    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* row = image.constScanLine(static_cast<int>(y));
        if (!job.opaque) {
            unpremultiplyRow(row, job.scratchRow, static_cast<int>(width));
            row = job.scratchRow;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// Reads the header, then lets the caller's objects be sized before the pixels are read.
bool runPngReadHeader(const PngReadHandle& handle, InputSource* source, png_uint_32* width,
                      png_uint_32* height) {
    png_structp png = handle.png();
    png_infop info = handle.info();
    if (setjmp(png_jmpbuf(png))) return false;

    png_set_read_fn(png, source, readFromSource);
    // libpng sizes its buffers from the lengths a file declares, and a chunk above its allocation cap
    // is only a warning: a few bytes could ask for gigabytes. Only the transparency chunk changes the
    // pixels read here, so every other ancillary chunk, known or not, is skipped unread; the caps stay
    // as a second line.
    static constexpr png_byte ignored[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                          "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, static_cast<int>(sizeof ignored / 5));
    png_set_user_limits(png, static_cast<png_uint_32>(maximumPixelCount),
                        static_cast<png_uint_32>(maximumPixelCount));
    png_set_chunk_cache_max(png, 64);
    png_set_chunk_malloc_max(png, maximumPngChunkBytes);
    png_read_info(png, info);
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, width, height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (std::uint64_t{*width} * *height > maximumPixelCount) return false;

    png_set_expand(png); // palettes, gray below 8 bits and tRNS become 8-bit RGB(A)
    if (bitDepth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    const bool hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == static_cast<png_size_t>(*width) * 4;
}

bool runPngReadPixels(const PngReadHandle& handle, std::vector<png_bytep>* rows) {
    png_structp png = handle.png();
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

} // namespace

double dotsPerInch(double pixelsPerPoint) {
    return 72.0 * pixelsPerPoint;
}

bool looksLikePng(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

std::expected<QByteArray, ImageCodecError> encodePng(const QImage& image, double pixelsPerPoint) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 ||
        image.format() != QImage::Format_RGBA8888_Premultiplied) {
        return std::unexpected(ImageCodecError::encodeFailed());
    }
    PngWriteHandle handle;
    if (!handle.isValid()) return std::unexpected(ImageCodecError::destinationUnavailable());

    const bool opaque = isOpaque(image);
    std::vector<std::uint8_t> scratch(opaque ? 0 : static_cast<std::size_t>(image.width()) * 4);
    QByteArray bytes;
    OutputSink sink{&bytes};
    const PngWriteJob job{&image, opaque, pixelsPerPoint, scratch.data()};
    if (!runPngWrite(handle, &sink, job)) return std::unexpected(ImageCodecError::encodeFailed());
    return bytes;
}

QImage decodePng(std::span<const std::uint8_t> bytes) {
    if (!looksLikePng(bytes)) return {};
    PngReadHandle handle;
    if (!handle.isValid()) return {};

    InputSource source{bytes.data(), bytes.size(), 0};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!runPngReadHeader(handle, &source, &width, &height)) return {};
    if (width == 0 || height == 0 || std::uint64_t{width} * height > maximumPixelCount ||
        width > std::numeric_limits<int>::max() / 4 ||
        height > static_cast<png_uint_32>(std::numeric_limits<int>::max())) {
        return {};
    }

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.scanLine(static_cast<int>(y));
    if (!runPngReadPixels(handle, &rows)) return {};
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

} // namespace kp::codec
