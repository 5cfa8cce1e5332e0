#pragma once

#include <QString>

#include <filesystem>

namespace kp {

class ImageCodecError {
public:
    enum class Kind { decodeFailed, destinationUnavailable, encodeFailed };

    [[nodiscard]] static ImageCodecError decodeFailed(std::filesystem::path file);
    [[nodiscard]] static ImageCodecError destinationUnavailable();
    [[nodiscard]] static ImageCodecError encodeFailed();

    [[nodiscard]] Kind kind() const { return kind_; }
    // The file that could not be read; empty for the encoding failures.
    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    // The text shown to the user.
    [[nodiscard]] QString message() const;

    friend bool operator==(const ImageCodecError&, const ImageCodecError&) = default;

private:
    ImageCodecError(Kind kind, std::filesystem::path file) : kind_(kind), file_(std::move(file)) {}

    Kind kind_;
    std::filesystem::path file_;
};

} // namespace kp
