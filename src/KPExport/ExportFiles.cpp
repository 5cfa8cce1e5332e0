#include "KPExport/ExportFiles.h"

#include <QRandomGenerator>
#include <QUuid>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kp::exportfiles {

namespace {

namespace fs = std::filesystem;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    // Closing reports the last write errors of some file systems (NFS, quotas), so it is checked.
    [[nodiscard]] int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::error_code lastError() {
    return {errno, std::system_category()};
}

bool nothingAt(const fs::path& path) {
    std::error_code ec;
    // symlink_status: a dangling link still occupies the name.
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

std::error_code writeAll(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// Moves without replacing. renameat2 with RENAME_NOREPLACE is atomic; file systems without it get
// link(2) followed by removing the temporary name, which refuses an existing name just the same.
std::error_code renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return lastError();
    if (::link(from.c_str(), to.c_str()) != 0) return lastError();
    ::unlink(from.c_str());
    return {};
}

// Enough for every numbered name and a few UUIDs; only a folder that keeps filling up as fast as we
// look reaches it.
constexpr int maximumPlacementAttempts = 1100;

} // namespace

fs::path uniqueURL(const fs::path& folder, std::string_view filename) {
    fs::path candidate = folder / filename;
    if (nothingAt(candidate)) return candidate;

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

std::expected<fs::path, std::error_code> writeTemporary(const fs::path& folder,
                                                        std::span<const std::byte> bytes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path =
            folder / fmt::format(".kestrapix-{:016x}.tmp", QRandomGenerator::global()->generate64());
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(lastError());
        }
        std::error_code error = writeAll(fd.get(), bytes);
        if (!error && ::fsync(fd.get()) != 0) error = lastError();
        if (fd.close() != 0 && !error) error = lastError();
        if (error) {
            ::unlink(path.c_str());
            return std::unexpected(error);
        }
        return path;
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<fs::path, std::error_code> moveIntoPlace(const fs::path& temporary, fs::path target,
                                                       const fs::path& folder, std::string_view filename) {
    for (int attempt = 0; attempt < maximumPlacementAttempts; ++attempt) {
        const std::error_code error = renameWithoutReplacing(temporary, target);
        if (!error) return target;
        if (error != std::errc::file_exists) {
            ::unlink(temporary.c_str());
            return std::unexpected(error);
        }
        target = uniqueURL(folder, filename);
    }
    ::unlink(temporary.c_str());
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

} // namespace kp::exportfiles
