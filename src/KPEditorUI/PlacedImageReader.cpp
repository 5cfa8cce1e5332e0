#include "KPEditorUI/PlacedImageReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>

#include <algorithm>
#include <optional>

namespace kp {

namespace {

QString limitText(std::int64_t pixels) {
    return QString::number(double(pixels) / 1e6, 'f', 1);
}

// Qt's readers decode a picture of few bits a pixel (one-bit grey included) to 32 bits a pixel, and one
// of 16 bits a channel to 64: its header's size is judged at what the reader will allocate.
int bytesPerPixel(QImage::Format format) {
    const int bits = format == QImage::Format_Invalid ? 0 : QImage::toPixelFormat(format).bitsPerPixel();
    return std::max(4, (bits + 7) / 8);
}

// Reads one image from the device; its header's size is checked before anything is decoded. What the
// reader recognises and then cannot decode is damaged, whatever else Qt says about it.
std::expected<QImage, PlacedImageError> read(QIODevice& device, bool fromClipboard) {
    QImageReader reader(&device);
    if (!reader.canRead())
        return std::unexpected(PlacedImageError(PlacedImageError::Kind::notAnImage, fromClipboard));
    const QSize size = reader.size();
    const std::int64_t limit = PlacedImageReader::maximumPixels(bytesPerPixel(reader.imageFormat()));
    if (limit > 0 && size.isValid() && std::int64_t(size.width()) * size.height() > limit) {
        return std::unexpected(PlacedImageError(PlacedImageError::Kind::tooLarge, fromClipboard, size.width(),
                                                size.height(), limit));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(PlacedImageError(PlacedImageError::Kind::damaged, fromClipboard));
    return image;
}

} // namespace

QString PlacedImageError::message() const {
    switch (kind_) {
    case Kind::notFound:
        return QStringLiteral("That file no longer exists");
    case Kind::noPermission:
        return QStringLiteral("Kestrapix has no permission to read that file");
    case Kind::empty:
        return QStringLiteral("That file is empty");
    case Kind::notAnImage:
        return QStringLiteral("That file could not be read as an image");
    case Kind::damaged:
        return fromClipboard_ ? QStringLiteral("The image on the clipboard is damaged and could not be read")
                              : QStringLiteral("That image is damaged and could not be read");
    case Kind::tooLarge:
        return QStringLiteral("%1 is too large to place: it is %2 × %3 pixels, and at most %4 million pixels "
                              "can be read")
            .arg(fromClipboard_ ? QStringLiteral("The image on the clipboard") : QStringLiteral("That image"))
            .arg(width_)
            .arg(height_)
            .arg(limitText(maximumPixels_));
    case Kind::noClipboardImage:
        return QStringLiteral("No image on the clipboard");
    }
    return {};
}

namespace PlacedImageReader {

std::int64_t maximumPixels(int bytesPerPixel) {
    // Zero: Qt was told to allow any size.
    return std::int64_t(QImageReader::allocationLimit()) * 1024 * 1024 / bytesPerPixel;
}

QStringList filePatterns(const QByteArrayList& readableFormats) {
    struct Format {
        const char* reader;
        QStringList patterns;
    };
    const Format offered[] = {
        {"png", {"*.png"}},
        {"jpeg", {"*.jpg", "*.jpeg"}},
        {"gif", {"*.gif"}},
        {"tiff", {"*.tif", "*.tiff"}},
        {"heic", {"*.heic", "*.heif"}},
        {"bmp", {"*.bmp"}},
    };
    QStringList patterns;
    for (const Format& format : offered) {
        if (readableFormats.contains(QByteArray(format.reader))) patterns << format.patterns;
    }
    return patterns;
}

std::expected<QImage, PlacedImageError> readFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::unexpected(PlacedImageError(PlacedImageError::Kind::notFound));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(
            PlacedImageError(file.error() == QFileDevice::PermissionsError || !info.isReadable()
                                 ? PlacedImageError::Kind::noPermission
                                 : PlacedImageError::Kind::notAnImage));
    }
    if (file.size() == 0) return std::unexpected(PlacedImageError(PlacedImageError::Kind::empty));
    return read(file, false);
}

std::expected<QImage, PlacedImageError> readClipboard(const QMimeData* data) {
    const PlacedImageError none(PlacedImageError::Kind::noClipboardImage);
    if (!data) return std::unexpected(none);
    std::optional<PlacedImageError> refused;
    // Raw image data first: Qt's own conversion gives nothing, and says nothing, for an image beyond
    // its readers' limit, and none at all for data this program put there itself.
    for (const QString& format : data->formats()) {
        if (!format.startsWith(QStringLiteral("image/"))) continue;
        QByteArray bytes = data->data(format);
        if (bytes.isEmpty()) continue;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        auto image = read(buffer, true);
        if (image) return image;
        // Data offered as an image that is none is damaged too. Too large says most, so it stays.
        if (!refused || refused->kind() != PlacedImageError::Kind::tooLarge)
            refused = image.error().kind() == PlacedImageError::Kind::tooLarge
                          ? image.error()
                          : PlacedImageError(PlacedImageError::Kind::damaged, true);
    }
    if (refused && refused->kind() == PlacedImageError::Kind::tooLarge) return std::unexpected(*refused);
    if (data->hasImage()) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) return image;
    }
    return std::unexpected(refused.value_or(none));
}

} // namespace PlacedImageReader
} // namespace kp
