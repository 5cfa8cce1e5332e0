/*
 * Turns the stored reason of a failed save into one sentence, trying the variant's alternatives in
 * turn and filling in the path and, where a system call failed, the text for its errno.
 */
#include "KPPersistence/DefaultsFileError.h"

#include <cstring>
#include <string>

namespace kp {

QString DefaultsFileError::message() const {
    if (const auto* kept = std::get_if<KeptUnreadable>(&value_))
        return QStringLiteral(
                   "A change of the settings is not saved, because %1 cannot be read or moved aside.")
            .arg(kept->path);
    if (const auto* folder = std::get_if<FolderNotCreated>(&value_))
        return QStringLiteral("The settings could not be saved: the folder %1 could not be created (%2).")
            .arg(folder->folder, QString::fromLocal8Bit(std::strerror(folder->error)));
    if (const auto* large = std::get_if<TooLarge>(&value_))
        return QStringLiteral(
                   "The settings could not be saved to %1: they would take %2 bytes, more than the "
                   "8 MiB a settings file may hold.")
            .arg(large->path, QString::fromStdString(std::to_string(large->bytes)));
    // The other three alternatives have returned by now. A fifth one added without its own branch
    // would make this std::get throw std::bad_variant_access.
    const auto& failed = std::get<WriteFailed>(value_);
    return QStringLiteral("The settings could not be saved to %1 (%2).")
        .arg(failed.path, QString::fromLocal8Bit(std::strerror(failed.error)));
}

} // namespace kp
