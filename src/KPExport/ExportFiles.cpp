/*
 * Finds free names in a folder and moves finished temporary files to them. Finding a name and
 * taking it are separate steps, so a name from uniqueURL() is only a proposal: the rename in
 * placeWithoutReplacing() reports when it has been taken since, and the loop asks for another.
 * moveIntoPlace() adds the clean-up for callers that have no use for the temporary file after a
 * failure.
 */
#include "KPExport/ExportFiles.h"

#include <QUuid>

#include <fmt/format.h>

#include <unistd.h>

namespace kp::exportfiles {

namespace {

namespace fs = std::filesystem;

bool nothingAt(const fs::path& path) {
    // A look that fails for another reason, such as a denied permission, does not give not_found,
    // so the name counts as taken.
    std::error_code ec;
    // symlink_status: a dangling link still occupies the name.
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// Enough for every numbered name and a few UUIDs; only a folder that keeps filling up as fast as we
// look reaches it.
constexpr int maximumPlacementAttempts = 1100;

} // namespace

fs::path uniqueURL(const fs::path& folder, std::string_view filename) {
    fs::path candidate = folder / filename;
    if (nothingAt(candidate)) return candidate;

    // Splits at the last dot: "a.b.png" gives "a.b" and "png", so the next name tried is
    // "a.b-2.png".
    const std::size_t dot = filename.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? filename : filename.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : filename.substr(dot + 1);
    for (int i = 2; i <= 999; ++i) {
        candidate = folder / fmt::format("{}-{}.{}", stem, i, ext);
        if (nothingAt(candidate)) return candidate;
    }
    const QByteArray uuid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    return folder / fmt::format("{}-{}.{}", stem, std::string_view(uuid.constData(), uuid.size()), ext);
}

std::expected<fs::path, std::error_code> placeWithoutReplacing(const fs::path& temporary, fs::path target,
                                                               const fs::path& folder,
                                                               std::string_view filename) {
    for (int attempt = 0; attempt < maximumPlacementAttempts; ++attempt) {
        const std::error_code error = files::renameWithoutReplacing(temporary, target);
        if (!error) {
            files::syncFolder(folder);
            return target;
        }
        // Only a taken name is worth another attempt; other errors go straight back to the caller.
        if (error != std::errc::file_exists) return std::unexpected(error);
        target = uniqueURL(folder, filename);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<fs::path, std::error_code> moveIntoPlace(const fs::path& temporary, fs::path target,
                                                       const fs::path& folder, std::string_view filename) {
    auto placed = placeWithoutReplacing(temporary, std::move(target), folder, filename);
    // The caller gets the error from the placement, whether or not this removal succeeds.
    if (!placed) ::unlink(temporary.c_str());
    return placed;
}

} // namespace kp::exportfiles
