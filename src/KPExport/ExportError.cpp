#include "KPExport/ExportError.h"

#include <QFile>

namespace kp {

namespace {

QString lastComponent(const std::filesystem::path& path) {
    // A folder path may end in a separator, which leaves the file name empty.
    const std::filesystem::path trimmed = path.has_filename() ? path : path.parent_path();
    return QFile::decodeName(trimmed.filename().native().c_str());
}

QString reasonText(std::error_code reason) {
    return QString::fromLocal8Bit(reason.message());
}

} // namespace

QString ExportError::message() const {
    return QStringLiteral("Could not write %1: %2").arg(lastComponent(file_), reasonText(reason_));
}

QString FolderCreationError::message() const {
    return QStringLiteral("Could not create the folder %1: %2")
        .arg(lastComponent(folder), reasonText(reason));
}

QString message(const SaveError& error) {
    return std::visit([](const auto& e) { return e.message(); }, error);
}

} // namespace kp
