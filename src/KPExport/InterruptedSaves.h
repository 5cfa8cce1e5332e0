#pragma once
// What a save cut short leaves in the folder: its temporary file, complete when the process ended between
// writing it and giving it its name, a part of the image when it ended during the write.

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kp {

struct InterruptedSaves {
    // Complete images that now have a name of their own (old path, new path).
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> recovered;
    // Leftovers that held no complete image, now gone.
    std::vector<std::filesystem::path> removed;
    // Leftovers that could be neither moved nor removed, with the reason.
    std::vector<std::pair<std::filesystem::path, std::error_code>> failed;
};

namespace Exporter {

// Finishes the saves an earlier run left unfinished in folder. Only this program's temporary files (as
// files::isTemporaryName tells them) are touched, and only regular files among them: one that holds a
// complete PNG or JPEG image that decodes gets a free name from the template at the file's modification
// time, as a save then would have; every other is removed. A missing folder holds nothing to finish.
[[nodiscard]] InterruptedSaves finishInterruptedSaves(const std::filesystem::path& folder,
                                                      std::string_view filenameTemplate);

} // namespace Exporter
} // namespace kp
