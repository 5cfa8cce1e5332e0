#pragma once

#include "KPGeometry/ImageRect.h"
#include "KPImaging/PixelView.h"

#include <string>
#include <vector>

namespace kp {

class RasterImage;

// One QR code or barcode found in an image.
struct RecognizedBarcode {
    std::string payload;   // the decoded text, or the raw bytes as upper-case hexadecimal digits
    std::string symbology; // the code's kind: "QRCode", "EAN-13", "Code128", ...
    ImageRect rect;        // bounding box in bitmap pixels
    bool isBinary = false; // payload is the hexadecimal form of raw bytes

    friend bool operator==(const RecognizedBarcode&, const RecognizedBarcode&) = default;
};

// Finds QR, Micro QR, Aztec, Data Matrix, PDF417, EAN-13 and Code 128 symbols. Never fails: an image
// without codes, or one the reader cannot handle, gives an empty list.
namespace BarcodeRecognizer {

[[nodiscard]] std::vector<RecognizedBarcode> recognize(const RasterImage& image);
[[nodiscard]] std::vector<RecognizedBarcode> recognize(const PixelView& image);

} // namespace BarcodeRecognizer
} // namespace kp
