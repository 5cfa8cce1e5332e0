#include "KPRecognition/BarcodeRecognizer.h"

#include "KPImaging/RasterImage.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <climits>
#include <exception>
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

ImageRect boundingBox(const ZXing::Position& position) {
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const auto& p : position) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    // Corner points are pixel positions; the box spans the last pixel too.
    return ImageRect(double(minX), double(minY), double(maxX - minX + 1), double(maxY - minY + 1));
}

} // namespace

std::vector<RecognizedBarcode> recognize(const PixelView& image) {
    std::vector<RecognizedBarcode> found;
    if (image.bytesPerRow() > INT_MAX) {
        return found;
    }
    try {
        const auto format =
            image.layout() == PixelLayout::rgba ? ZXing::ImageFormat::RGBX : ZXing::ImageFormat::BGRX;
        const ZXing::ImageView view(image.data(), image.width(), image.height(), format,
                                    static_cast<int>(image.bytesPerRow()));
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
            RecognizedBarcode barcode;
            barcode.rect = boundingBox(result.position());
            barcode.symbology = ZXing::ToString(result.format());
            if (carriesRawBytes(result)) {
                if (result.bytes().empty()) {
                    continue;
                }
                barcode.payload = hexDigits(result.bytes());
                barcode.isBinary = true;
            } else {
                barcode.payload = result.text();
                if (barcode.payload.empty()) {
                    continue;
                }
            }
            found.push_back(std::move(barcode));
        }
    } catch (const std::exception&) {
        // The reader throws on images it cannot take; that is "nothing found" to the caller.
        found.clear();
    }
    return found;
}

std::vector<RecognizedBarcode> recognize(const RasterImage& image) {
    const auto view = image.pixelView();
    if (!view) {
        return {};
    }
    return recognize(*view);
}

} // namespace kp::BarcodeRecognizer
