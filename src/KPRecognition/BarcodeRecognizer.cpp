#include "KPRecognition/BarcodeRecognizer.h"

#include "KPImaging/RasterImage.h"
#include "KPRecognition/GrayImage.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>
#include <string_view>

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
PixelBox boundingBox(const ZXing::Position& position, int dx, int dy) {
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const auto& p : position) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return {minX + dx, minY + dy, maxX + dx, maxY + dy};
}

bool isLinear(ZXing::BarcodeFormat format) {
    return format == ZXing::BarcodeFormat::EAN13 || format == ZXing::BarcodeFormat::Code128;
}

// A linear code is read along a scan line or two; its box grows up and down over the rows that repeat the
// bar pattern of the middle scan row, so that it covers the bars.
PixelBox barsBox(const GrayImage& gray, PixelBox box) {
    // The ends of a linear code's scan line are its first and last bar pixels.
    const int left = std::clamp(box.left, 0, gray.width - 1);
    const int right = std::clamp(box.right + 1, left + 1, gray.width); // exclusive
    const int middle = std::clamp((box.top + box.bottom) / 2, 0, gray.height - 1);
    const int width = right - left;
    if (width < 8) {
        return box;
    }
    const std::uint8_t* reference = gray.row(middle);
    const auto [darkest, lightest] = std::minmax_element(reference + left, reference + right);
    const int threshold = (*darkest + *lightest) / 2;
    const auto repeatsPattern = [&](int y) {
        const std::uint8_t* row = gray.row(y);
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
    int bottom = std::clamp(box.bottom, middle + 1, gray.height); // exclusive
    while (bottom < gray.height && repeatsPattern(bottom)) {
        ++bottom;
    }
    return {left, top, right, bottom};
}

std::optional<RecognizedBarcode> toBarcode(const ZXing::Result& result, int dx, int dy,
                                           const GrayImage* gray) {
    RecognizedBarcode barcode;
    PixelBox box = boundingBox(result.position(), dx, dy);
    if (gray != nullptr && isLinear(result.format())) {
        box = barsBox(*gray, box);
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
// screenshot misses every symbol away from them. Each symbol has a solid L along its left and bottom edges;
// a tile around every such L puts the symbol on the tile's middle row, where the detector finds it. Only
// the places that look like a symbol are read again, so a screen without codes costs little more than the
// first pass.
constexpr std::uint8_t kDarkModule = 128;
constexpr int kShortestLeg = 16; // ten modules of two pixels, less a little for blur
constexpr std::size_t kMostTiles = 128;

struct Tile {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Tiles around the solid L shapes (legs two pixels thick or more) whose corner is a bottom-left one.
std::vector<Tile> symbolTiles(const GrayImage& gray) {
    std::vector<Tile> tiles;
    const auto dark = [&](int x, int y) { return gray.at(x, y) < kDarkModule; };
    for (int y = 1; y + 1 < gray.height && tiles.size() < kMostTiles; ++y) {
        const std::uint8_t* row = gray.row(y);
        for (int x = 0; x < gray.width;) {
            if (row[x] >= kDarkModule) {
                ++x;
                continue;
            }
            int end = x;
            while (end < gray.width && row[end] < kDarkModule) {
                ++end;
            }
            const int length = end - x;
            // The bottom leg: long, two rows thick, with light below its middle.
            if (length >= kShortestLeg && dark(x + length / 2, y - 1) && !dark(x + length / 2, y + 1)) {
                int up = 0;
                while (y - up >= 0 && dark(x, y - up) && x + 1 < gray.width && dark(x + 1, y - up)) {
                    ++up;
                }
                if (up >= kShortestLeg && up <= 4 * length && length <= 4 * up) {
                    const int margin = std::max(length, up) / 2;
                    const int left = std::max(0, x - margin);
                    const int top = std::max(0, y - up - margin);
                    const int right = std::min(gray.width, end + margin);
                    const int bottom = std::min(gray.height, y + 1 + margin);
                    tiles.push_back({left, top, right - left, bottom - top});
                }
            }
            x = end;
        }
    }
    return tiles;
}

std::vector<RecognizedBarcode> readSymbolTiles(const GrayImage& gray) {
    const auto work = symbolTiles(gray);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setTryDownscale(false); // each tile is cut to its symbol's size already
    std::vector<RecognizedBarcode> found;
    for (const Tile& tile : work) {
        try {
            const ZXing::ImageView view(gray.row(tile.top) + tile.left, tile.width, tile.height,
                                        ZXing::ImageFormat::Lum, gray.width);
            for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
                if (auto barcode = toBarcode(result, tile.left, tile.top, nullptr)) {
                    found.push_back(std::move(*barcode));
                }
            }
        } catch (const std::exception&) {
            // A tile the reader cannot take holds nothing it can read.
        }
    }
    // Tiles around the corners of one symbol find it more than once; keep one of each, top to bottom.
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

std::vector<RecognizedBarcode> readWhole(const GrayImage& gray) {
    std::vector<RecognizedBarcode> found;
    try {
        const ZXing::ImageView view(gray.pixels.data(), gray.width, gray.height, ZXing::ImageFormat::Lum,
                                    gray.width);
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
            if (auto barcode = toBarcode(result, 0, 0, &gray)) {
                found.push_back(std::move(*barcode));
            }
        }
    } catch (const std::exception&) {
        // The reader throws on images it cannot take; that is "nothing found" to the caller.
        found.clear();
    }
    if (found.empty()) {
        found = readSymbolTiles(gray);
    }
    return found;
}

} // namespace

std::vector<RecognizedBarcode> recognize(const PixelView& image) {
    GrayImage gray = GrayImage::of(image);
    auto found = readWhole(gray);
    if (!found.empty()) {
        return found;
    }
    // The reader only looks for dark modules on a light ground. Dark pages show codes the other way round,
    // light on dark; read as a negative, they are ordinary codes in the same places.
    for (auto& pixel : gray.pixels) {
        pixel = static_cast<std::uint8_t>(255 - pixel);
    }
    return readWhole(gray);
}

std::vector<RecognizedBarcode> recognize(const RasterImage& image) {
    const auto view = image.pixelView();
    if (!view) {
        return {};
    }
    return recognize(*view);
}

} // namespace kp::BarcodeRecognizer
