/*
 * Converts stored JSON values into typed settings, and folders back into text. Each decode checks
 * the JSON type before it reads the value, so a mismatch gives nullopt, and with it the key's
 * default, where nlohmann's get() could throw.
 */
#include "KPPersistence/SettingKey.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace kp {

std::optional<bool> SettingCoding<bool>::decode(const std::optional<DefaultsValue>& stored) {
    if (!stored || !stored->is_boolean()) return std::nullopt;
    return stored->get<bool>();
}

std::optional<std::int64_t> SettingCoding<std::int64_t>::decode(const std::optional<DefaultsValue>& stored) {
    if (!stored) return std::nullopt;
    // is_number_integer() is also true for unsigned numbers, which need the range check below.
    if (stored->is_number_integer() && !stored->is_number_unsigned()) return stored->get<std::int64_t>();
    if (stored->is_number_unsigned()) {
        const auto value = stored->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (stored->is_number_float()) {
        // Truncation makes -2.7 into -2 and leaves NaN and infinity as they are for the next
        // check.
        const double value = std::trunc(stored->get<double>());
        // 2^63 is exactly representable; the largest integer below it is not, so compare half-open.
        if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<double> SettingCoding<double>::decode(const std::optional<DefaultsValue>& stored) {
    if (!stored || !stored->is_number()) return std::nullopt;
    return stored->get<double>();
}

std::optional<QString> SettingCoding<QString>::decode(const std::optional<DefaultsValue>& stored) {
    if (!stored || !stored->is_string()) return std::nullopt;
    return QString::fromStdString(stored->get_ref<const std::string&>());
}

std::optional<std::optional<QString>>
FolderSettingCoding::decode(const std::optional<DefaultsValue>& stored) {
    // The outer optional says whether the stored value is usable, the inner one whether a folder
    // is set.
    if (!stored || !stored->is_string()) return std::nullopt;
    const QString path = QString::fromStdString(stored->get_ref<const std::string&>());
    if (path.isEmpty()) return std::optional<QString>(); // the user chose no folder
    // Checked on every read, so a folder that is gone for a while counts again once it returns.
    if (!QDir::isAbsolutePath(path) || !QFileInfo(path).isDir()) return std::nullopt;
    return std::optional<QString>(QDir::cleanPath(path));
}

DefaultsValue FolderSettingCoding::encode(const std::optional<QString>& folder) {
    // The empty text decodes as a choice of no folder, not as the key's default.
    if (!folder || folder->isEmpty()) return std::string();
    // A relative path is resolved against the current directory, since decode refuses it
    // otherwise.
    return QDir::cleanPath(QFileInfo(*folder).absoluteFilePath()).toStdString();
}

} // namespace kp
