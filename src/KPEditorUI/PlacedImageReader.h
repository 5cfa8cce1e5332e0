#pragma once

#include <QByteArrayList>
#include <QImage>
#include <QString>

#include <cstdint>
#include <expected>

class QMimeData;

namespace kp {

// Why an image to be placed on a shot could not be had.
class PlacedImageError {
public:
    // `damaged`: the data begins as an image of a known format, but the rest does not decode.
    enum class Kind { notFound, noPermission, empty, notAnImage, damaged, tooLarge, noClipboardImage };

    PlacedImageError(Kind kind, bool fromClipboard = false, int width = 0, int height = 0,
                     std::int64_t maximumPixels = 0)
        : kind_(kind), fromClipboard_(fromClipboard), width_(width), height_(height),
          maximumPixels_(maximumPixels) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    // The text shown to the user.
    [[nodiscard]] QString message() const;

    friend bool operator==(const PlacedImageError&, const PlacedImageError&) = default;

private:
    Kind kind_;
    bool fromClipboard_;
    int width_;
    int height_;
    std::int64_t maximumPixels_; // of an image of this one's kind
};

// Reads the picture a user places on a shot, from a file or from the clipboard, with this Qt's image
// readers, and refuses one larger than they may decode.
namespace PlacedImageReader {

// The most pixels an image may have: what Qt's readers are allowed to allocate, at four bytes a pixel
// (an image of more bytes a pixel, one of 16 bits a channel, may have fewer).
[[nodiscard]] std::int64_t maximumPixels(int bytesPerPixel = 4);
// The file name patterns of the formats offered in the file chooser: PNG, JPEG, GIF, TIFF, HEIC and BMP,
// each only where this Qt has a reader for it.
[[nodiscard]] QStringList filePatterns(const QByteArrayList& readableFormats);

[[nodiscard]] std::expected<QImage, PlacedImageError> readFile(const QString& path);
// Tries every image format the clipboard offers, in its order, and then the image Qt converts for
// itself; the first that decodes wins. No contents at all count as no image; image data that does not
// decode is refused as too large, else as damaged.
[[nodiscard]] std::expected<QImage, PlacedImageError> readClipboard(const QMimeData* data);

} // namespace PlacedImageReader
} // namespace kp
