#pragma once
// The file-system half of saving: free names and a write that never replaces an existing file.

#include "KPBase/FileWriting.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace kp::exportfiles {

// A path in folder at which nothing exists yet: filename itself, then stem-2.ext … stem-999.ext, then
// stem-UUID.ext without a further check.
[[nodiscard]] std::filesystem::path uniqueURL(const std::filesystem::path& folder, std::string_view filename);

// Writes bytes to a new hidden file in folder and flushes it to the disk; the file's path.
using files::writeTemporary;

// Gives the temporary file the name target without ever replacing what is there; when target was taken
// in the meantime, the next free unique name for filename in folder. On failure the file stays where it is.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
placeWithoutReplacing(const std::filesystem::path& temporary, std::filesystem::path target,
                      const std::filesystem::path& folder, std::string_view filename);

// As placeWithoutReplacing, but removes the temporary file on failure.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
moveIntoPlace(const std::filesystem::path& temporary, std::filesystem::path target,
              const std::filesystem::path& folder, std::string_view filename);

} // namespace kp::exportfiles
