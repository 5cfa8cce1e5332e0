#include "KPEditorUI/PlacedImageReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>

#include <optional>

namespace kp {

namespace {

QString limitText() {
    return QString::number(double(PlacedImageReader::maximumPixels()) / 1e6, 'f', 1);
}

bool tooLarge(QSize size) {
    const std::int64_t limit = PlacedImageReader::maximumPixels();
    return limit > 0 && size.isValid() && std::int64_t(size.width()) * size.height() > limit;
}

// Reads one image from the device; its header's size is checked before anything is decoded.
std::expected<QImage, PlacedImageError> read(QIODevice& device, bool fromClipboard) {
    QImageReader reader(&device);
    if (!reader.canRead()) return std::unexpected(PlacedImageError(PlacedImageError::Kind::notAnImage));
    const QSize size = reader.size();
    if (tooLarge(size)) {
        return std::unexpected(
            PlacedImageError(PlacedImageError::Kind::tooLarge, fromClipboard, size.width(), size.height()));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::unexpected(PlacedImageError(PlacedImageError::Kind::notAnImage));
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
    case Kind::tooLarge:
        return QStringLiteral("%1 is too large to place: it is %2 × %3 pixels, and at most %4 million pixels "
                              "can be read")
            .arg(fromClipboard_ ? QStringLiteral("The image on the clipboard") : QStringLiteral("That image"))
            .arg(width_)
            .arg(height_)
            .arg(limitText());
    case Kind::noClipboardImage:
        return QStringLiteral("No image on the clipboard");
    }
    return {};
}

namespace PlacedImageReader {

std::int64_t maximumPixels() {
    // Zero: Qt was told to allow any size.
    return std::int64_t(QImageReader::allocationLimit()) * 1024 * 1024 / 4;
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
        if (image.error().kind() == PlacedImageError::Kind::tooLarge) refused = image.error();
    }
    if (refused) return std::unexpected(*refused);
    if (data->hasImage()) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) return image;
    }
    return std::unexpected(none);
}

} // namespace PlacedImageReader
} // namespace kp
