#include "KPRecognition/BarcodeRecognizer.h"

#include "KPRecognition/GreyImage.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace kp::BarcodeRecognizer {

namespace {

// Whether bytes read as UTF-8 text: well-formed sequences and no control characters but tab and line breaks.
bool isPlainUtf8(const ZXing::ByteArray& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
                return false;
            }
            ++i;
            continue;
        }
        const int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The reader guesses a character set for byte content and would turn any bytes into Latin-1 text. Raw
// bytes only count as text when the code declares its character set or they are plain UTF-8.
bool carriesRawBytes(const ZXing::Result& result) {
    if (result.contentType() == ZXing::ContentType::Binary) {
        return true;
    }
    return result.contentType() == ZXing::ContentType::Text && !result.hasECI() &&
           !isPlainUtf8(result.bytes());
}

std::string hexDigits(const ZXing::ByteArray& bytes) {
    static constexpr std::string_view digits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
};

// The reader's corner points lie on the symbol's outer edges, so the box between them is exact.
PixelBox boundingBox(const ZXing::Position& position, int dy) {
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const auto& p : position) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY + dy, maxX, maxY + dy};
}

bool isLinear(ZXing::BarcodeFormat format) {
    return format == ZXing::BarcodeFormat::EAN13 || format == ZXing::BarcodeFormat::Code128;
}

// A linear code is read along a scan line or two; its box grows up and down over the rows that repeat the
// bar pattern of the middle scan row, so that it covers the bars.
PixelBox barsBox(const GreyImage& grey, PixelBox box) {
    // The ends of a linear code's scan line are its first and last bar pixels.
    const int left = std::clamp(box.left, 0, grey.width - 1);
    const int right = std::clamp(box.right + 1, left + 1, grey.width); // exclusive
    const int middle = std::clamp((box.top + box.bottom) / 2, 0, grey.height - 1);
    const int width = right - left;
    if (width < 8) {
        return box;
    }
    const std::uint8_t* reference = grey.row(middle);
    const auto [darkest, lightest] = std::minmax_element(reference + left, reference + right);
    const int threshold = (*darkest + *lightest) / 2;
    const auto repeatsPattern = [&](int y) {
        const std::uint8_t* row = grey.row(y);
        int differences = 0;
        for (int x = left; x < right; ++x) {
            differences += (row[x] < threshold) != (reference[x] < threshold) ? 1 : 0;
        }
        return differences * 20 <= width; // a few pixels of anti-aliasing or noise
    };
    int top = std::clamp(box.top, 0, middle);
    while (top > 0 && repeatsPattern(top - 1)) {
        --top;
    }
    int bottom = std::clamp(box.bottom, middle + 1, grey.height); // exclusive
    while (bottom < grey.height && repeatsPattern(bottom)) {
        ++bottom;
    }
    return {left, top, right, bottom};
}

std::optional<RecognizedBarcode> toBarcode(const ZXing::Result& result, int dy, const GreyImage* grey) {
    RecognizedBarcode barcode;
    PixelBox box = boundingBox(result.position(), dy);
    if (grey != nullptr && isLinear(result.format())) {
        box = barsBox(*grey, box);
    }
    barcode.rect = ImageRect(double(box.left), double(box.top), double(std::max(0, box.right - box.left)),
                             double(std::max(0, box.bottom - box.top)));
    barcode.symbology = ZXing::ToString(result.format());
    if (carriesRawBytes(result)) {
        if (result.bytes().empty()) {
            return std::nullopt;
        }
        barcode.payload = hexDigits(result.bytes());
        barcode.isBinary = true;
    } else {
        barcode.payload = result.text();
        if (barcode.payload.empty()) {
            return std::nullopt;
        }
    }
    return barcode;
}

// The Data Matrix detector looks only along the image's middle row and column, so one pass over a
// screenshot misses every symbol away from them. Full-width strips put a middle row across every place:
// a strip of height H, started every H / 4 rows, finds the symbols from H / 4 to 3H / 4 high. Three strip
// heights cover symbols of 20 pixels (ten modules of two pixels) up to 540.
constexpr int kStripHeights[] = {80, 240, 720};

struct Strip {
    int top = 0;
    int height = 0;
};

std::vector<Strip> strips(int imageHeight) {
    std::vector<Strip> result;
    for (const int height : kStripHeights) {
        if (height >= imageHeight) {
            break; // the first pass has seen this strip: the whole image
        }
        for (int top = 0;; top += height / 4) {
            result.push_back({top, std::min(height, imageHeight - top)});
            if (top + height >= imageHeight) {
                break;
            }
        }
    }
    return result;
}

std::vector<RecognizedBarcode> readStrips(const GreyImage& grey) {
    const auto work = strips(grey.height);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setTryDownscale(false); // each strip height is one scale already
    hints.setTryHarder(false);    // the slower fallback searches from the centre only
    std::mutex mutex;
    std::vector<RecognizedBarcode> found;
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < work.size(); i = next++) {
            const Strip strip = work[i];
            try {
                const ZXing::ImageView view(grey.row(strip.top), grey.width, strip.height,
                                            ZXing::ImageFormat::Lum, grey.width);
                for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
                    if (auto barcode = toBarcode(result, strip.top, nullptr)) {
                        const std::lock_guard lock(mutex);
                        found.push_back(std::move(*barcode));
                    }
                }
            } catch (const std::exception&) {
                // A strip the reader cannot take holds nothing it can read.
            }
        }
    };
    // A handful of threads: the strips are independent, and the reader keeps no shared state.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back(worker);
    }
    worker();
    pool.clear();

    // Overlapping strips find a symbol more than once; keep one of each, top to bottom.
    std::sort(found.begin(), found.end(), [](const RecognizedBarcode& a, const RecognizedBarcode& b) {
        return std::pair(a.rect.minY().value, a.rect.minX().value) <
               std::pair(b.rect.minY().value, b.rect.minX().value);
    });
    std::vector<RecognizedBarcode> unique;
    for (auto& barcode : found) {
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const RecognizedBarcode& kept) {
            return kept.payload == barcode.payload && kept.symbology == barcode.symbology &&
                   !kept.rect.intersection(barcode.rect).isEmpty();
        });
        if (!seen) {
            unique.push_back(std::move(barcode));
        }
    }
    return unique;
}

} // namespace

std::vector<RecognizedBarcode> recognize(const RgbaView& image) {
    std::vector<RecognizedBarcode> found;
    if (image.isEmpty() || image.data == nullptr || image.bytesPerRow > INT_MAX) {
        return found;
    }
    const GreyImage grey = GreyImage::of(image);
    try {
        const ZXing::ImageView view(grey.pixels.data(), grey.width, grey.height, ZXing::ImageFormat::Lum,
                                    grey.width);
        // Two passes. The installed reader asserts (and aborts the process) when it compares two linear
        // results of the same symbol, which it does for every duplicate it finds across its downscaled
        // layers; the linear pass therefore reads one symbol at full size only, and never compares.
        ZXing::DecodeHints matrixHints;
        matrixHints.setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode |
                               ZXing::BarcodeFormat::Aztec | ZXing::BarcodeFormat::DataMatrix |
                               ZXing::BarcodeFormat::PDF417);
        ZXing::DecodeHints linearHints;
        linearHints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::Code128);
        linearHints.setTryDownscale(false);
        linearHints.setMaxNumberOfSymbols(1);
        ZXing::Results results = ZXing::ReadBarcodes(view, matrixHints);
        for (auto& linear : ZXing::ReadBarcodes(view, linearHints)) {
            results.push_back(std::move(linear));
        }
        for (const auto& result : results) {
            if (auto barcode = toBarcode(result, 0, &grey)) {
                found.push_back(std::move(*barcode));
            }
        }
    } catch (const std::exception&) {
        // The reader throws on images it cannot take; that is "nothing found" to the caller.
        found.clear();
    }
    if (found.empty()) {
        found = readStrips(grey);
    }
    return found;
}

std::vector<RecognizedBarcode> recognize(const RasterImage& image) {
    return recognize(rgbaView(image));
}

} // namespace kp::BarcodeRecognizer
