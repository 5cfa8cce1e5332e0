#pragma once

#include "KPImaging/ImageFormat.h"

#include <cstdint>
#include <filesystem>

namespace kp {

// What a save wrote.
struct ExportReceipt {
    std::filesystem::path url;
    ImageFormat format;     // the format actually used
    std::int64_t byteCount; // the size of the file

    friend bool operator==(const ExportReceipt&, const ExportReceipt&) = default;
};

} // namespace kp
