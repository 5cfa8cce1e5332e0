#include "KPExport/Exporter.h"

#include "KPExport/ExportFiles.h"
#include "KPImaging/ImageCodec.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace kp::Exporter {

namespace {

std::filesystem::path pathFrom(const QString& text) {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

// The trimmed expansion; empty when strftime reports nothing or the bytes are not UTF-8.
std::string expand(std::time_t seconds, std::string_view filenameTemplate) {
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 128> buffer{};
    // strftime stops at an embedded zero; refusesTemplate() refuses such a template before it gets here.
    const std::string zeroTerminated(filenameTemplate);
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), zeroTerminated.c_str(), &local);
    const QByteArray bytes(buffer.data(), static_cast<qsizetype>(n));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text.trimmed().toStdString();
}

bool leavesFolder(std::string_view name) {
    return name.find('/') != std::string_view::npos || name == "." || name == "..";
}

// Control characters (a newline from %n, a tab from %t), the marks that reorder text around them and the
// characters that show as nothing make a name that shows as something other than it is, in a file
// manager, a terminal or the confirmation: "shot\u200B" and "shot" look the same. Unicode's format
// characters (category Cf: zero-width spaces and joiners, the soft hyphen, bidirectional marks, tags) are
// refused whole; of the other default-ignorable characters, which fonts draw as nothing as well, the
// grapheme joiner, the Hangul fillers, the Khmer inherent vowels and the Mongolian and standard variation
// selectors.
bool showsAsSomethingElse(char32_t u) {
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return true;
    if (QChar::category(u) == QChar::Other_Format) return true;
    return u == 0x034F || u == 0x115F || u == 0x1160 || u == 0x17B4 || u == 0x17B5 ||
           (u >= 0x180B && u <= 0x180F) || u == 0x3164 || u == 0xFFA0 || (u >= 0xFE00 && u <= 0xFE0F) ||
           (u >= 0xE0000 && u <= 0xE0FFF);
}

bool holdsControlCharacters(std::string_view name) {
    const QList<uint> text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUcs4();
    return std::any_of(text.begin(), text.end(), [](uint u) { return showsAsSomethingElse(char32_t(u)); });
}

std::time_t secondsOf(std::chrono::system_clock::time_point date) {
    return static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count());
}

} // namespace

bool refusesTemplate(std::string_view filenameTemplate, std::chrono::system_clock::time_point date) {
    // The expansion is trimmed, so white space around the name, a newline included, is no reason.
    const std::string expanded = expand(secondsOf(date), filenameTemplate);
    // A zero would end the name early without a word, so it is refused as the other control characters are.
    return filenameTemplate.find('\0') != std::string_view::npos || leavesFolder(filenameTemplate) ||
           leavesFolder(expanded) || holdsControlCharacters(expanded);
}

std::filesystem::path defaultFolder() {
    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    const QString base = pictures.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
                                            : pictures.first();
    return pathFrom(base) / "Screenshots";
}

std::string filename(ImageFormat format, std::chrono::system_clock::time_point date,
                     std::string_view filenameTemplate) {
    std::string name = expand(secondsOf(date), filenameTemplate);
    if (name.empty() || refusesTemplate(filenameTemplate, date))
        name = expand(secondsOf(date), defaultTemplate);
    return name + "." + std::string(fileExtension(format));
}

std::expected<ExportReceipt, SaveError> save(const RasterImage& image,
                                             const std::optional<std::filesystem::path>& folder,
                                             SaveFormat format, bool downscaleToOneX,
                                             std::string_view filenameTemplate, double jpegQuality) {
    const std::filesystem::path dir = folder ? *folder : defaultFolder();
    std::error_code folderError;
    std::filesystem::create_directories(dir, folderError);
    if (folderError) return std::unexpected(FolderCreationError{dir, folderError});

    // A failed reduction saves the full-resolution image rather than nothing.
    std::optional<RasterImage> reduced;
    if (downscaleToOneX) reduced = image.downscaledTo1x();
    const RasterImage& img = reduced ? *reduced : image;

    const ImageFormat fmt = resolved(format, img);
    const double quality = std::isnan(jpegQuality) ? defaultJPEGQuality : std::clamp(jpegQuality, 0.0, 1.0);
    const auto bytes = ImageCodec::encode(img, fmt, quality);
    if (!bytes) return std::unexpected(bytes.error());

    const std::string name = filename(fmt, std::chrono::system_clock::now(), filenameTemplate);
    const std::filesystem::path url = exportfiles::uniqueURL(dir, name);

    const auto temporary =
        exportfiles::writeTemporary(dir, std::as_bytes(std::span(bytes->constData(), bytes->size())));
    if (!temporary) return std::unexpected(ExportError::writeFailed(url, temporary.error()));
    const auto written = exportfiles::moveIntoPlace(*temporary, url, dir, name);
    if (!written) return std::unexpected(ExportError::writeFailed(url, written.error()));
    return ExportReceipt{*written, fmt, static_cast<std::int64_t>(bytes->size())};
}

} // namespace kp::Exporter
