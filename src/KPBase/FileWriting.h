#pragma once
// Writing files so that nobody ever reads a torn one: the bytes go to a temporary file in the target's
// folder, which is synced and then moved into place, over what is there or never over an existing name.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace kp::files {

// errno as an error code; its message() is the system's description.
[[nodiscard]] std::error_code lastError();

// Writes every byte, going on after interruptions.
[[nodiscard]] std::error_code writeAll(int fd, std::span<const std::byte> bytes);

// The whole contents of a file (errc::no_such_file_or_directory when there is none); a file longer than
// maximumBytes is not read beyond that, and fails with errc::file_too_large.
[[nodiscard]] std::expected<std::string, std::error_code>
readAll(const std::filesystem::path& path, std::size_t maximumBytes = static_cast<std::size_t>(-1));

// A new hidden file in folder holding bytes, synced to the disk and closed; its path. `permissions` are
// those of open(2), before the umask. On failure nothing is left behind.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
writeTemporary(const std::filesystem::path& folder, std::span<const std::byte> bytes,
               unsigned permissions = 0666);

// Whether a file name is one writeTemporary gives: ".kestrapix-", 16 lower-case hex digits, ".tmp".
[[nodiscard]] bool isTemporaryName(std::string_view filename);

// Gives `from` the name `to` unless something already has it (then errc::file_exists and nothing
// moves). File systems without a no-replace rename get a hard link and the removal of the old name,
// which refuses a taken name just the same.
[[nodiscard]] std::error_code renameWithoutReplacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// Writes bytes to a temporary file beside target, syncs it and renames it over target; the folder is
// synced too, so that the rename survives a crash. Target keeps its old contents on failure.
[[nodiscard]] std::error_code writeReplacing(const std::filesystem::path& target,
                                             std::span<const std::byte> bytes, unsigned permissions = 0666);

// Makes the names in folder durable (after a rename into it); failures are not reported.
void syncFolder(const std::filesystem::path& folder);

namespace detail {
// The no-replace rename primitive, a seam for file systems that lack it: returns 0 or -1 with errno.
using NoReplaceRename = int (*)(const char* from, const char* to);
[[nodiscard]] std::error_code renameWithoutReplacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to, NoReplaceRename rename);
} // namespace detail

} // namespace kp::files
