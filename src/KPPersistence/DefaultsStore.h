#pragma once

#include "KPBase/SignalCompressor.h"
#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPersistence/DefaultsFile.h"
#include "KPPersistence/DefaultsValue.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kp {

// The user defaults of this application: stored objects by key, kept in one file that is read at start and
// written on every change. Keys live in the application's persistent domain; further named domains can be
// read, replaced and removed as a whole.
//
// A change made through this object, or by another process (seen through a file watcher), raises
// `changed` with the keys of the application's domain that differ. Writing the object already stored
// changes nothing and raises nothing. Create one per process and share it; main thread only.
//
// Another program may be in the middle of writing the file when the watcher sees it (an editor that
// truncates it and writes it in place, perhaps in parts with pauses between them): a file that cannot be
// read then is looked at again and again, and judged only once it has stayed unreadable and unchanged for a
// few seconds. Then a copy of it is kept aside and the settings go back to their defaults; the file itself
// stays where it is, so a writer that still holds it finishes it there and it is read again.
class DefaultsStore final : public QObject {
    Q_OBJECT

public:
    explicit DefaultsStore(QString filePath = standardFilePath(),
                           std::string domainName = std::string(applicationIdentifier),
                           QObject* parent = nullptr);
    ~DefaultsStore() override;
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // $XDG_CONFIG_HOME/kestrapix/settings.json (XDG_CONFIG_HOME defaulting to ~/.config).
    [[nodiscard]] static QString standardFilePath();

    [[nodiscard]] const QString& filePath() const { return file_.path(); }
    [[nodiscard]] const std::string& domainName() const { return domain_; }

    [[nodiscard]] std::optional<DefaultsValue> object(std::string_view key) const;
    // Each returns whether the stored state changed.
    bool setObject(std::string_view key, DefaultsValue value);
    bool removeObject(std::string_view key);
    bool removeObjects(std::span<const std::string> keys);

    // A domain's dictionary; nothing when the domain does not exist.
    [[nodiscard]] std::optional<DefaultsValue> persistentDomain(std::string_view name) const;
    bool setPersistentDomain(std::string_view name, DefaultsValue dictionary);
    bool removePersistentDomain(std::string_view name);

signals:
    // After every change, ours or another process's; `keys` are the application-domain keys that changed
    // (empty when only another domain did).
    void changed(const QStringList& keys);
    // The file could not be read and was moved to `movedTo`; the settings went back to their defaults.
    // One at start is raised in the next turn of the event loop, once its owner could connect.
    void unreadableFileMovedAside(const QString& movedTo);
    // The file cannot be read and is left as it is (a folder in its place, no read permission): `why` says
    // so in a sentence. Raised once, and again only after the file has been read meanwhile.
    void unreadableFileLeft(const QString& why);

private:
    bool update(const std::function<bool(DefaultsDocument&)>& mutate);
    void adopt(DefaultsDocument document);
    void reloadFromDisk();
    void recheckUnreadable();
    void watchFile();

    // What tells a file still being written from one that has settled.
    struct FileStamp {
        long long size = -1, inode = 0, modifiedNs = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    [[nodiscard]] FileStamp stampOfFile() const;
    struct UnreadableFile {
        explicit UnreadableFile(FileStamp seen) : stamp(seen) { unchanged.start(); }
        FileStamp stamp;
        QElapsedTimer unchanged; // since the stamp was last seen to change
    };

    DefaultsFile file_;
    std::string domain_;
    DefaultsDocument document_;
    QFileSystemWatcher watcher_;
    // One write shows up as several events (temporary file, rename): the file is read once they settle.
    SignalCompressor reload_{std::chrono::milliseconds(20), [this] { reloadFromDisk(); }, this};
    QTimer settleTimer_;
    std::optional<UnreadableFile> unreadable_;
    // Every look at such a file finds it unreadable again: the user hears of it once.
    void noteLeftUnread(const std::optional<QString>& why);
    bool leftUnreadSaid_ = false;
};

} // namespace kp
