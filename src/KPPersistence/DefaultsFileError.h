#pragma once

#include <QString>

#include <cstdint>
#include <variant>

namespace kp {

// Why a change of the settings did not reach the disk, with the sentence the log shows.
class DefaultsFileError {
public:
    // The file on disk could neither be read nor moved aside, so it is not written over.
    struct KeptUnreadable {
        QString path;
        bool operator==(const KeptUnreadable&) const = default;
    };
    // The folder of the file is missing and could not be made.
    struct FolderNotCreated {
        QString folder;
        int error = 0; // errno
        bool operator==(const FolderNotCreated&) const = default;
    };
    struct WriteFailed {
        QString path;
        int error = 0; // errno
        bool operator==(const WriteFailed&) const = default;
    };

    // The settings would make a file larger than the reader takes.
    struct TooLarge {
        QString path;
        std::int64_t bytes = 0;
        bool operator==(const TooLarge&) const = default;
    };

    using Case = std::variant<KeptUnreadable, FolderNotCreated, WriteFailed, TooLarge>;

    DefaultsFileError(Case value) : value_(std::move(value)) {}

    static DefaultsFileError keptUnreadable(QString path) { return Case(KeptUnreadable{std::move(path)}); }
    static DefaultsFileError folderNotCreated(QString folder, int error) {
        return Case(FolderNotCreated{std::move(folder), error});
    }
    static DefaultsFileError writeFailed(QString path, int error) {
        return Case(WriteFailed{std::move(path), error});
    }

    static DefaultsFileError tooLarge(QString path, std::int64_t bytes) {
        return Case(TooLarge{std::move(path), bytes});
    }

    [[nodiscard]] const Case& value() const { return value_; }
    template <class T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(value_); }
    [[nodiscard]] QString message() const;

    bool operator==(const DefaultsFileError&) const = default;

private:
    Case value_;
};

} // namespace kp
