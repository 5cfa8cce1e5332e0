/*
 * Reads and writes whole files through POSIX descriptors and reports failures as error codes. A
 * replacing write fills and syncs a temporary file in the target's own folder, renames it over the
 * target, then syncs the folder, so that the target's name leads to the old content or the new,
 * not to a half-written file. Errors are taken from errno, so lastError() has to run before any
 * other call that may change it.
 */
#include "KPBase/FileWriting.h"

#include "KPBase/FileDescriptor.h"

#include <QRandomGenerator>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kp {

std::error_code FileDescriptor::close() {
    if (fd_ < 0) return {};
    // Linux releases the descriptor even when close fails, EINTR included: never retry.
    const int result = ::close(release());
    return result == 0 ? std::error_code{} : files::lastError();
}

void FileDescriptor::reset() noexcept {
    if (fd_ >= 0) ::close(release());
}

namespace files {

namespace fs = std::filesystem;

std::error_code lastError() {
    return {errno, std::system_category()};
}

std::error_code writeAll(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        // A write may take fewer bytes than offered: if 4096 of 10000 are taken, the loop goes on
        // with the remaining 5904.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<std::string, std::error_code> readAll(const fs::path& path, std::size_t maximumBytes) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(lastError());
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(lastError());
        }
        // The limit is checked against the bytes actually read, so it holds for a file that grows
        // meanwhile. The size so far never exceeds the limit, so the subtraction cannot wrap. With
        // a limit of 20000 and 16384 read, 3616 more still pass.
        if (static_cast<std::size_t>(n) > maximumBytes - bytes.size())
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

namespace {
constexpr std::string_view temporaryPrefix = ".kestrapix-";
constexpr std::string_view temporarySuffix = ".tmp";
constexpr std::size_t temporaryHexDigits = 16;
} // namespace

bool isTemporaryName(std::string_view filename) {
    // The exact length, 11 + 16 + 4 = 31, keeps prefix and suffix from overlapping and the digits
    // in range below.
    if (filename.size() != temporaryPrefix.size() + temporaryHexDigits + temporarySuffix.size()) return false;
    if (!filename.starts_with(temporaryPrefix) || !filename.ends_with(temporarySuffix)) return false;
    const std::string_view digits = filename.substr(temporaryPrefix.size(), temporaryHexDigits);
    // Lower case only, as the x format in writeTemporary() produces.
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<fs::path, std::error_code>
writeTemporary(const fs::path& folder, std::span<const std::byte> bytes, unsigned permissions) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = folder / fmt::format("{}{:016x}{}", temporaryPrefix,
                                             QRandomGenerator::global()->generate64(), temporarySuffix);
        // O_EXCL makes the open fail if the name is taken, so an existing file is never
        // overwritten; only that failure leads to another random name.
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return std::unexpected(lastError());
        }
        std::error_code error = writeAll(fd.get(), bytes);
        // Synced before the caller renames it, or a crash could leave the final name on a file
        // whose data never reached the disk.
        if (!error && ::fsync(fd.get()) != 0) error = lastError();
        // Closed even after a failure, but the earlier error is the one reported.
        if (const std::error_code closed = fd.close(); closed && !error) error = closed;
        if (error) {
            ::unlink(path.c_str());
            return std::unexpected(error);
        }
        return path;
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

namespace detail {

std::error_code renameWithoutReplacing(const fs::path& from, const fs::path& to, NoReplaceRename rename) {
    if (rename(from.c_str(), to.c_str()) == 0) return {};
    // EINVAL and ENOSYS are what Linux answers for a file system (or a kernel) without RENAME_NOREPLACE.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return lastError();
    // link() fails if the new name exists, so nothing is replaced on this path either. For a
    // moment the file has both names, until the old one is removed.
    if (::link(from.c_str(), to.c_str()) != 0) return lastError();
    ::unlink(from.c_str());
    return {};
}

} // namespace detail

namespace {
int renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
} // namespace

std::error_code renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    return detail::renameWithoutReplacing(from, to, renameNoReplace);
}

// A rename changes the folder, not the file, so the folder needs its own sync to make it last.
// Failures are ignored: the rename has already taken effect.
void syncFolder(const fs::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

std::error_code writeReplacing(const fs::path& target, std::span<const std::byte> bytes,
                               unsigned permissions) {
    // A bare file name has no parent, so the current folder is used. The temporary must share the
    // target's folder because rename() does not work across file systems.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const auto temporary = writeTemporary(folder, bytes, permissions);
    if (!temporary) return temporary.error();
    if (::rename(temporary->c_str(), target.c_str()) != 0) {
        // Kept before unlink(), which may overwrite errno.
        const std::error_code error = lastError();
        ::unlink(temporary->c_str());
        return error;
    }
    syncFolder(folder);
    return {};
}

} // namespace files
} // namespace kp
