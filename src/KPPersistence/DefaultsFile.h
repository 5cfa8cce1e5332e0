#pragma once

#include "KPPersistence/DefaultsFileError.h"
#include "KPPersistence/DefaultsValue.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace kp {

// The defaults as one JSON file on disk. Every access takes an exclusive flock on a lock file beside it, so
// that a read-modify-write of one process never drops a key another process wrote meanwhile; every write
// goes to a temporary file that is synced and renamed over the old one, so nobody ever reads a torn file.
//
// A file whose contents cannot be read (truncated, not JSON, not a dictionary of domains) is copied aside
// under a new name, one line on standard error and in the system log says where, and the defaults start
// empty; the file stays until a change replaces it, and is not copied again while it stays the same. A file
// that cannot be opened or read at all (no read permission, a folder in its place), or that cannot be
// copied, is left as it is and nothing is written over it; the caller is told why, and says it once. A
// change that does not reach the disk for another reason (one that would make a file larger than the reader
// takes included) is logged and reported to the caller.
//
// A settings file that is a symbolic link (a copy managed with the user's other dotfiles) stays one: a
// write goes to the file it points to, through a temporary file in that file's folder.
//
// Data is kept in the file as {"$data": "<base64>"}; a dictionary of exactly that shape reads back as data.
// Safe to use from any thread; each instance opens its own lock.
class DefaultsFile final {
public:
    explicit DefaultsFile(QString path);

    [[nodiscard]] const QString& path() const { return path_; }

    struct Load {
        DefaultsDocument document;     // empty when there is no file or it could not be read
        std::optional<QString> keptAs; // where a copy of an unreadable file was put just now
        // Why the file on disk is left as it is and changes are not saved, as a sentence for the user.
        std::optional<QString> leftUnread;
    };
    // The document on disk, and where an unreadable file went.
    [[nodiscard]] Load loadReporting() const;
    [[nodiscard]] DefaultsDocument load() const { return loadReporting().document; }

    // The document on disk, leaving an unreadable file where it is: why it cannot be read, instead. For a
    // file that may be half written by another program; no file reads as an empty document.
    [[nodiscard]] std::expected<DefaultsDocument, QString> read() const;

    struct Update {
        DefaultsDocument document; // what the file holds afterwards (or would, when it could not be saved)
        bool changed = false;      // the mutation reported a change
        std::optional<DefaultsFileError> failure; // the change was not saved
        std::optional<QString> keptAs;
        std::optional<QString> leftUnread;
    };
    // Reads the file, lets `mutate` change the document (it returns whether it changed anything) and writes
    // the result back when it did, all under the lock.
    Update update(const std::function<bool(DefaultsDocument&)>& mutate) const;

    [[nodiscard]] static QByteArray serialise(const DefaultsDocument& document);

private:
    struct Loaded {
        DefaultsDocument document;
        std::optional<QString> keptAs;
        std::optional<QString> leftUnread; // set when an unreadable file had to stay where it is
    };
    struct Refusal {
        QString reason;
        bool unopened = false; // the bytes could not be had at all, rather than read as settings
    };
    [[nodiscard]] Loaded loadLocked() const;
    [[nodiscard]] std::expected<DefaultsDocument, Refusal> readLocked() const;
    std::expected<void, DefaultsFileError> writeLocked(const DefaultsDocument& document) const;

    QString path_;
};

} // namespace kp
