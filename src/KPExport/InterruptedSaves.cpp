#include "KPExport/InterruptedSaves.h"

#include "KPExport/ExportFiles.h"
#include "KPExport/Exporter.h"
#include "KPImaging/ImageCodec.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>

#include <unistd.h>

namespace kp::Exporter {

namespace {

namespace fs = std::filesystem;

// A screenshot far larger than any display gives; bigger leftovers are not ours to decode.
constexpr std::size_t largestImageBytes = std::size_t{1} << 30;

constexpr std::array<unsigned char, 8> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The last chunk of every PNG file: zero length, "IEND", its CRC.
constexpr std::array<unsigned char, 12> pngEnd{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr std::array<unsigned char, 3> jpegStart{0xFF, 0xD8, 0xFF};
constexpr std::array<unsigned char, 2> jpegEnd{0xFF, 0xD9};

bool startsWith(std::span<const unsigned char> bytes, std::span<const unsigned char> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool endsWith(std::span<const unsigned char> bytes, std::span<const unsigned char> suffix) {
    return bytes.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), bytes.end() - suffix.size());
}

// The format of a file that holds a whole image: it begins and ends as the format's files do (a decoder
// may forgive a missing end) and it decodes.
std::optional<ImageFormat> completeImageFormat(const fs::path& file) {
    const auto bytes = files::readAll(file, largestImageBytes);
    if (!bytes) return std::nullopt;
    const std::span<const unsigned char> data(reinterpret_cast<const unsigned char*>(bytes->data()),
                                              bytes->size());
    std::optional<ImageFormat> format;
    if (startsWith(data, pngSignature) && endsWith(data, pngEnd))
        format = ImageFormat::png;
    else if (startsWith(data, jpegStart) && endsWith(data, jpegEnd))
        format = ImageFormat::jpeg;
    if (!format || !ImageCodec::decode(file, PixelScale::x1)) return std::nullopt;
    return format;
}

} // namespace

InterruptedSaves finishInterruptedSaves(const fs::path& folder, std::string_view filenameTemplate) {
    InterruptedSaves result;
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // symlink_status: a link with our name is not a file we wrote, wherever it points.
        std::error_code statusError;
        if (files::isTemporaryName(it->path().filename().string()) &&
            it->symlink_status(statusError).type() == fs::file_type::regular)
            leftovers.push_back(it->path());
    }
    std::sort(leftovers.begin(), leftovers.end());

    for (const fs::path& leftover : leftovers) {
        if (const auto format = completeImageFormat(leftover)) {
            std::error_code timeError;
            const auto modified = fs::last_write_time(leftover, timeError);
            const auto date =
                timeError ? std::chrono::system_clock::now() : std::chrono::file_clock::to_sys(modified);
            const std::string name = filename(*format, date, filenameTemplate);
            // The unnamed image is worth more than a tidy folder: on failure it stays where it is.
            const auto placed = exportfiles::placeWithoutReplacing(
                leftover, exportfiles::uniqueURL(folder, name), folder, name);
            if (placed)
                result.recovered.emplace_back(leftover, *placed);
            else
                result.failed.emplace_back(leftover, placed.error());
            continue;
        }
        if (::unlink(leftover.c_str()) == 0)
            result.removed.push_back(leftover);
        else
            result.failed.emplace_back(leftover, files::lastError());
    }
    return result;
}

} // namespace kp::Exporter
