#pragma once

// The reader's passes over a whole image, as the barcode recogniser makes them first. Declared apart so
// that a measurement of the passes measures these very settings; it brings the reader's own headers, so
// only code that links the reader includes it.

#include <ZXing/ReadBarcode.h>

namespace kp::BarcodeReaderPasses {

// Every symbol of the matrix formats, and one linear symbol at full size. Throws what the reader throws
// on an image it cannot take.
[[nodiscard]] ZXing::Results readWhole(const ZXing::ImageView& view);

} // namespace kp::BarcodeReaderPasses
