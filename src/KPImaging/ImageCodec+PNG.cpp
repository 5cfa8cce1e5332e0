// PNG: written here (filters and zlib), read through libpng. libpng reports errors by longjmp to the setjmp
// of the current call, so every function that calls into libpng under setjmp keeps only trivially
// destructible locals alive across those calls; the owning objects (handles, the output, the image) live in
// the caller's frame.
#include "KPImaging/CodecBackends.h"

#include "KPImaging/PNGBandedDeflate.h"
#include "KPImaging/PNGContentSurvey.h"
#include "KPImaging/PNGImageData.h"
#include "KPImaging/PNGRowFilter.h"

#include <QtGui/qrgb.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace kp::codec {

namespace {

[[noreturn]] void onPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {
    // Warnings are about ancillary chunks that are ignored anyway; stay quiet.
}

// Owns a libpng read structure with its info structure.
class PngReadHandle {
public:
    PngReadHandle() {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngReadHandle() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PngReadHandle(const PngReadHandle&) = delete;
    PngReadHandle& operator=(const PngReadHandle&) = delete;

    [[nodiscard]] bool isValid() const { return png_ && info_; }
    [[nodiscard]] png_structp png() const { return png_; }
    [[nodiscard]] png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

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

void dropAlpha(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) {
        out[3 * x] = in[4 * x];
        out[3 * x + 1] = in[4 * x + 1];
        out[3 * x + 2] = in[4 * x + 2];
    }
}

void appendBigEndian(QByteArray& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>(value >> shift));
}

// Length, type, payload and the CRC of type and payload.
void appendChunk(QByteArray& bytes, const char (&type)[5], std::span<const std::uint8_t> payload) {
    appendBigEndian(bytes, static_cast<std::uint32_t>(payload.size()));
    bytes.append(type, 4);
    bytes.append(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()));
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(type), 4);
    // zlib answers 0 for a null buffer whatever the running value, and an empty span may hold one.
    if (!payload.empty()) crc = crc32_z(crc, payload.data(), payload.size());
    appendBigEndian(bytes, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> bigEndianFields(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    return bytes;
}

// The row of 8-bit RGB or RGBA that the file stores for image row `y`.
void storedRow(const QImage& image, int y, bool opaque, std::uint8_t* out) {
    if (opaque)
        dropAlpha(image.constScanLine(y), out, image.width());
    else
        unpremultiplyRow(image.constScanLine(y), out, image.width());
}

// Screens up to this many bytes of filtered rows (a 5120 × 2880 RGBA image is 59 MB) are compressed in
// bands side by side; above it, and for photos, the rows are streamed through zlib on one thread, so
// that memory stays bounded whatever the size.
constexpr std::size_t bandedImageBytes = std::size_t{64} << 20;

// The image data of an interface, flat areas and text, compressed in bands on several threads. Adaptive
// filters predict each byte from its neighbours, which suits gradients and photos but turns the repeated
// glyphs and controls of a screen into different bytes wherever their surroundings differ; unfiltered
// rows keep them equal, so the compressor finds them again. Measured on the interface of bench/KPImaging:
// unfiltered, 0.78 of the adaptive file; on a busy desktop 1.23 of it. So every band is compressed both
// ways at once and keeps the smaller.
std::optional<std::vector<std::uint8_t>> bandedImageData(const QImage& image, bool opaque,
                                                         std::size_t rowBytes, int channels) {
    PNGBandedDeflate::Options options;
    // Level 6 of the whole-buffer compressor is as small as zlib's level 9 at a third of zlib's level 6
    // time.
    options.level = 6;
    options.tryUnfiltered = true;
    const PNGBandedDeflate::Layout layout{rowBytes, static_cast<std::size_t>(image.height()), channels};
    return PNGBandedDeflate::compress(
        layout, [&](std::size_t y, std::uint8_t* out) { storedRow(image, static_cast<int>(y), opaque, out); },
        options);
}

// Throws std::bad_alloc when the output cannot grow; false when the compressor fails.
bool writePng(const QImage& image, double pixelsPerPoint, QByteArray& bytes) {
    PNGContentSurvey survey;
    for (int y = 0; y < image.height(); ++y)
        survey.addRow(image.constScanLine(y), image.width(), y);
    const bool opaque = survey.opaque();
    const int width = image.width();
    const int channels = opaque ? 3 : 4;

    // Room for the filtered rows stored as they are: growing an array of megabytes step by step costs
    // copies of it, while pages reserved and never written cost nothing.
    const auto rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const std::size_t raw = (rowBytes + 1) * static_cast<std::size_t>(image.height());
    bytes.reserve(static_cast<qsizetype>(raw + raw / 1000 + 4096));

    static constexpr char signature[] = "\x89PNG\r\n\x1A\n";
    bytes.append(signature, 8);
    auto header =
        bigEndianFields({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(image.height())});
    // 8 bits, RGB or RGBA, deflate, adaptive filters, no interlace
    header.insert(header.end(), {8, static_cast<std::uint8_t>(opaque ? 2 : 6), 0, 0, 0});
    appendChunk(bytes, "IHDR", header);
    if (pixelsPerPoint > 1) {
        const double perMetre = std::round(dotsPerInch(pixelsPerPoint) / 0.0254);
        const auto clamped = static_cast<std::uint32_t>(std::min(perMetre, double{0x7FFFFFFF}));
        auto density = bigEndianFields({clamped, clamped});
        density.push_back(1); // per metre
        appendChunk(bytes, "pHYs", density);
    }

    if (!survey.looksLikePhoto() && raw <= bandedImageBytes) {
        const auto data = bandedImageData(image, opaque, rowBytes, channels);
        if (!data) return false;
        for (std::size_t start = 0; start < data->size(); start += PNGImageData::pieceBytes) {
            const std::size_t size = std::min(PNGImageData::pieceBytes, data->size() - start);
            appendChunk(bytes, "IDAT", std::span(data->data() + start, size));
        }
        appendChunk(bytes, "IEND", {});
        return true;
    }

    PNGImageData data([&](std::span<const std::uint8_t> piece) {
        appendChunk(bytes, "IDAT", piece);
        return true;
    });
    if (!data.start(survey.compression())) return false;
    PNGRowFilter filter(rowBytes, channels, PNGRowFilter::Choice::all);
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < image.height(); ++y) {
        storedRow(image, y, opaque, row.data());
        if (!data.add(filter.filter(row.data()))) return false;
    }
    if (!data.finish()) return false;
    appendChunk(bytes, "IEND", {});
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
    QByteArray bytes;
    try {
        if (!writePng(image, pixelsPerPoint, bytes)) return std::unexpected(ImageCodecError::encodeFailed());
    } catch (const std::bad_alloc&) {
        return std::unexpected(ImageCodecError::encodeFailed());
    }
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
