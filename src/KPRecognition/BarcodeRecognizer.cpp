#include "KPRecognition/BarcodeRecognizer.h"
#include "KPRecognition/BarcodeReaderPasses.h"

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
        for (const auto& result : BarcodeReaderPasses::readWhole(view)) {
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

// A code lies inside a region of its ground's polarity, its quiet zone part of that region: a dark code on a
// light ground in a light region, a light code on a dark ground in a dark one. Each polarity is read only
// within its own regions when they cover at most half of the image: the negative of a light screen only
// in its title bar and dark buttons, a dark screen as it is only in its light cards. Either way a screen is
// read about once as a whole, whichever its polarity.
constexpr int kCell = 16;      // pixels a side of the cells whose mean brightness is compared
constexpr int kDarkCell = 128; // below this mean a cell may lie on a dark ground
constexpr int kBlackCell = 96; // below this mean a cell is no light ground, not even a gray one

struct Cells {
    int columns = 0;
    int rows = 0;
    std::vector<std::uint8_t> means;
};

Cells cellsOf(const GrayImage& gray) {
    Cells cells;
    cells.columns = (gray.width + kCell - 1) / kCell;
    cells.rows = (gray.height + kCell - 1) / kCell;
    std::vector<std::uint32_t> sums(
        static_cast<std::size_t>(cells.columns) * static_cast<std::size_t>(cells.rows), 0);
    for (int y = 0; y < gray.height; ++y) {
        const std::uint8_t* row = gray.row(y);
        std::uint32_t* cellRow = sums.data() + static_cast<std::ptrdiff_t>(y / kCell) * cells.columns;
        for (int x = 0; x < gray.width; ++x) {
            cellRow[x / kCell] += row[x];
        }
    }
    cells.means.resize(sums.size());
    for (int cy = 0; cy < cells.rows; ++cy) {
        for (int cx = 0; cx < cells.columns; ++cx) {
            const auto i = static_cast<std::size_t>(cy) * static_cast<std::size_t>(cells.columns) +
                           static_cast<std::size_t>(cx);
            const auto w = static_cast<std::uint32_t>(std::min(kCell, gray.width - cx * kCell));
            const auto h = static_cast<std::uint32_t>(std::min(kCell, gray.height - cy * kCell));
            cells.means[i] = static_cast<std::uint8_t>(sums[i] / (w * h));
        }
    }
    return cells;
}

// The boxes around the groups (8-connected) of cells that `wanted` accepts, grown by a cell on every side;
// the whole image when they cover more than half of it, and none when no cell is wanted.
template <typename Wanted>
std::vector<Tile> regionsOf(const GrayImage& gray, const Cells& cells, Wanted wanted) {
    const auto index = [&](int cx, int cy) {
        return static_cast<std::size_t>(cy) * static_cast<std::size_t>(cells.columns) +
               static_cast<std::size_t>(cx);
    };
    std::vector<std::uint8_t> state(cells.means.size(), 0); // 1: wanted, 2: taken into a group
    for (std::size_t i = 0; i < state.size(); ++i) {
        state[i] = wanted(cells.means[i]) ? 1 : 0;
    }
    std::vector<Tile> regions;
    std::int64_t covered = 0;
    std::vector<std::pair<int, int>> stack;
    for (int cy = 0; cy < cells.rows; ++cy) {
        for (int cx = 0; cx < cells.columns; ++cx) {
            if (state[index(cx, cy)] != 1) {
                continue;
            }
            int left = cx, top = cy, right = cx, bottom = cy;
            state[index(cx, cy)] = 2;
            stack.emplace_back(cx, cy);
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                for (int ny = std::max(0, y - 1); ny <= std::min(cells.rows - 1, y + 1); ++ny) {
                    for (int nx = std::max(0, x - 1); nx <= std::min(cells.columns - 1, x + 1); ++nx) {
                        if (state[index(nx, ny)] == 1) {
                            state[index(nx, ny)] = 2;
                            stack.emplace_back(nx, ny);
                        }
                    }
                }
            }
            const int x0 = std::max(0, (left - 1) * kCell);
            const int y0 = std::max(0, (top - 1) * kCell);
            const int x1 = std::min(gray.width, (right + 2) * kCell);
            const int y1 = std::min(gray.height, (bottom + 2) * kCell);
            regions.push_back({x0, y0, x1 - x0, y1 - y0});
            covered += static_cast<std::int64_t>(x1 - x0) * (y1 - y0);
        }
    }
    if (covered * 2 > static_cast<std::int64_t>(gray.width) * gray.height) {
        return {{0, 0, gray.width, gray.height}};
    }
    return regions;
}

// The codes within the regions, read from the image as it is or from its negative, in image pixels.
std::vector<RecognizedBarcode> readRegions(const GrayImage& gray, const std::vector<Tile>& regions,
                                           bool negative) {
    std::vector<RecognizedBarcode> found;
    for (const Tile& region : regions) {
        const bool whole = region.width == gray.width && region.height == gray.height;
        if (whole && !negative) {
            return readWhole(gray);
        }
        GrayImage piece;
        piece.width = region.width;
        piece.height = region.height;
        piece.pixels.resize(static_cast<std::size_t>(region.width) * static_cast<std::size_t>(region.height));
        for (int y = 0; y < region.height; ++y) {
            const std::uint8_t* from = gray.row(region.top + y) + region.left;
            if (negative) {
                std::transform(from, from + region.width, piece.row(y),
                               [](std::uint8_t g) { return static_cast<std::uint8_t>(255 - g); });
            } else {
                std::copy_n(from, region.width, piece.row(y));
            }
        }
        for (auto& barcode : readWhole(piece)) {
            barcode.rect =
                ImageRect(barcode.rect.minX().value + region.left, barcode.rect.minY().value + region.top,
                          barcode.rect.width().value, barcode.rect.height().value);
            found.push_back(std::move(barcode));
        }
    }
    return found;
}

} // namespace

std::vector<RecognizedBarcode> recognize(const PixelView& image) {
    const GrayImage gray = GrayImage::of(image);
    const Cells cells = cellsOf(gray);
    auto found = readRegions(
        gray, regionsOf(gray, cells, [](std::uint8_t mean) { return mean >= kBlackCell; }), false);
    if (found.empty()) {
        // The reader only looks for dark modules on a light ground; dark pages show codes the other way
        // round.
        found = readRegions(gray, regionsOf(gray, cells, [](std::uint8_t mean) { return mean < kDarkCell; }),
                            true);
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

namespace kp::BarcodeReaderPasses {

ZXing::Results readWhole(const ZXing::ImageView& view) {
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
    return results;
}

} // namespace kp::BarcodeReaderPasses
