// JPEG through libjpeg-turbo. Its errors end in error_exit, which here longjmps back to the setjmp of
// the running step; as with libpng, the owning objects live outside the functions that call setjmp.
#include "KPImaging/CodecBackends.h"
#include "KPImaging/ImageCodec.h"

#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

// After jpeglib.h, whose configuration decides which messages exist.
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <vector>

namespace kp::codec {

static_assert(ImageCodec::jpegMaxDimension == JPEG_MAX_DIMENSION);

namespace {

struct ErrorManager {
    jpeg_error_mgr base; // first, so that a pointer to it is a pointer to the whole record
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg only warns about missing or damaged entropy-coded data and fills the gap with gray; an image
// that lost pixels is not one we read.
void onJpegMessage(j_common_ptr cinfo, int level) {
    if (level != -1) return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
#if defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
        onJpegError(cinfo);
    default:
        break;
    }
}

void installErrorManager(ErrorManager* errors) {
    jpeg_std_error(&errors->base);
    errors->base.error_exit = onJpegError;
    errors->base.emit_message = onJpegMessage;
    errors->base.output_message = [](j_common_ptr) {};
}

class JpegCompressor {
public:
    JpegCompressor() {
        installErrorManager(&errors_);
        cinfo_.err = &errors_.base;
    }
    ~JpegCompressor() {
        jpeg_destroy_compress(&cinfo_);
        std::free(output_); // allocated by the memory destination
    }
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    jpeg_compress_struct cinfo_{};
    ErrorManager errors_{};
    unsigned char* output_ = nullptr;
    unsigned long outputSize_ = 0;
};

class JpegDecompressor {
public:
    JpegDecompressor() {
        installErrorManager(&errors_);
        cinfo_.err = &errors_.base;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo_); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    jpeg_decompress_struct cinfo_{};
    ErrorManager errors_{};
};

bool runJpegWrite(JpegCompressor* c, const QImage* image, double pixelsPerPoint, int quality) {
    jpeg_compress_struct* cinfo = &c->cinfo_;
    if (setjmp(c->errors_.jump)) return false;

    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &c->output_, &c->outputSize_);
    cinfo->image_width = static_cast<JDIMENSION>(image->width());
    cinfo->image_height = static_cast<JDIMENSION>(image->height());
    cinfo->input_components = 4;
    // Premultiplied pixels with alpha dropped: transparent parts come out as if over black.
    cinfo->in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->write_JFIF_header = TRUE;
    if (pixelsPerPoint > 1) {
        const auto density = static_cast<UINT16>(std::min(std::round(dotsPerInch(pixelsPerPoint)), 65535.0));
        cinfo->density_unit = 1; // dots per inch
        cinfo->X_density = density;
        cinfo->Y_density = density;
    } else {
        cinfo->density_unit = 0; // an aspect ratio only: no resolution
        cinfo->X_density = 1;
        cinfo->Y_density = 1;
    }
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(image->constScanLine(static_cast<int>(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

bool runJpegReadHeader(JpegDecompressor* d, std::span<const std::uint8_t> bytes, bool* cmyk) {
    jpeg_decompress_struct* cinfo = &d->cinfo_;
    if (setjmp(d->errors_.jump)) return false;

    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    // Starting the decompression allocates for the declared size: refuse an impossible one first.
    if (std::uint64_t{cinfo->image_width} * cinfo->image_height > maximumPixelCount) return false;
    // A progressive file keeps every coefficient of the image: bound that as well (2 bytes per
    // coefficient, up to four components).
    cinfo->mem->max_memory_to_use = static_cast<long>(maximumPixelCount * 8);
    *cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = *cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    return true;
}

// CMYK JPEGs come from print workflows, which store the inks inverted (Adobe's convention).
void cmykRowToRgba(const std::uint8_t* in, std::uint8_t* out, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x) {
        const unsigned k = in[4 * x + 3];
        out[4 * x + 0] = static_cast<std::uint8_t>((in[4 * x + 0] * k + 127) / 255);
        out[4 * x + 1] = static_cast<std::uint8_t>((in[4 * x + 1] * k + 127) / 255);
        out[4 * x + 2] = static_cast<std::uint8_t>((in[4 * x + 2] * k + 127) / 255);
        out[4 * x + 3] = 0xFF;
    }
}

bool runJpegReadPixels(JpegDecompressor* d, QImage* image, bool cmyk, std::uint8_t* scratch) {
    jpeg_decompress_struct* cinfo = &d->cinfo_;
    if (setjmp(d->errors_.jump)) return false;

    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* target = image->scanLine(static_cast<int>(cinfo->output_scanline));
        JSAMPROW row = cmyk ? scratch : target;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        if (cmyk) cmykRowToRgba(scratch, target, cinfo->output_width);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

} // namespace

bool looksLikeJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::expected<QByteArray, ImageCodecError> encodeJpeg(const QImage& image, double pixelsPerPoint,
                                                      double quality) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 ||
        image.width() > ImageCodec::jpegMaxDimension || image.height() > ImageCodec::jpegMaxDimension ||
        image.format() != QImage::Format_RGBA8888_Premultiplied) {
        return std::unexpected(ImageCodecError::encodeFailed());
    }
    // fmin/fmax rather than clamp: a NaN quality becomes the lowest one instead of undefined.
    const double unit = std::fmin(std::fmax(quality, 0.0), 1.0);
    const int libjpegQuality = std::max(1, static_cast<int>(std::lround(unit * 100)));

    JpegCompressor compressor;
    if (!runJpegWrite(&compressor, &image, pixelsPerPoint, libjpegQuality)) {
        return std::unexpected(ImageCodecError::encodeFailed());
    }
    return QByteArray(reinterpret_cast<const char*>(compressor.output_),
                      static_cast<qsizetype>(compressor.outputSize_));
}

QImage decodeJpeg(std::span<const std::uint8_t> bytes) {
    if (!looksLikeJpeg(bytes)) return {};
    JpegDecompressor decompressor;
    bool cmyk = false;
    if (!runJpegReadHeader(&decompressor, bytes, &cmyk)) return {};
    const jpeg_decompress_struct& cinfo = decompressor.cinfo_;
    if (cinfo.output_width == 0 || cinfo.output_height == 0 || cinfo.output_components != 4) return {};

    // Opaque pixels are the same premultiplied or not.
    QImage image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                 QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return {};
    std::vector<std::uint8_t> scratch(cmyk ? static_cast<std::size_t>(cinfo.output_width) * 4 : 0);
    if (!runJpegReadPixels(&decompressor, &image, cmyk, scratch.data())) return {};
    return image;
}

} // namespace kp::codec
