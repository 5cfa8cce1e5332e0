#pragma once

#include "KPImaging/ImageCodecError.h"

#include <QString>

#include <filesystem>
#include <system_error>
#include <variant>

namespace kp {

// Writing the file failed; nothing of it is left behind.
class ExportError {
public:
    enum class Kind { writeFailed };

    [[nodiscard]] static ExportError writeFailed(std::filesystem::path file, std::error_code reason) {
        return {std::move(file), reason};
    }

    [[nodiscard]] Kind kind() const { return Kind::writeFailed; }
    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    [[nodiscard]] std::error_code reason() const { return reason_; }
    // "Could not write SCR-….png: Permission denied"
    [[nodiscard]] QString message() const;

    friend bool operator==(const ExportError&, const ExportError&) = default;

private:
    ExportError(std::filesystem::path file, std::error_code reason)
        : file_(std::move(file)), reason_(reason) {}

    std::filesystem::path file_;
    std::error_code reason_;
};

// The destination folder is missing and cannot be made (the operating system's reason).
struct FolderCreationError {
    std::filesystem::path folder;
    std::error_code reason;

    // "Could not create the folder Screenshots: Permission denied"
    [[nodiscard]] QString message() const;

    friend bool operator==(const FolderCreationError&, const FolderCreationError&) = default;
};

// Everything a save can fail with: the folder, the encoder (its error unchanged), or the write.
using SaveError = std::variant<FolderCreationError, ImageCodecError, ExportError>;

[[nodiscard]] QString message(const SaveError& error);

} // namespace kp
