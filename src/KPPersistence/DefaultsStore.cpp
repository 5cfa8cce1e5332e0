/*
 * Keeps a copy of the settings document in memory and brings it in line with the disk from two
 * sides. Setters go through update(), which changes a freshly read document under the file's lock;
 * watcher events go through the compressor to reloadFromDisk(). Both end in adopt(), which
 * replaces document_ and emits changed. A file that fails to read starts settleTimer_, and
 * recheckUnreadable() repeats until the file reads or has stayed the same long enough to be
 * judged. Lookups such as object() use the copy in memory and do not touch the disk.
 */
#include "KPPersistence/DefaultsStore.h"

#include "KPLog/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

#include <sys/stat.h>

namespace kp {
namespace {

// Lives as long as the program, so domainOf can hand out a reference to it for a missing domain.
const DefaultsValue emptyDictionary = DefaultsValue::object();

const DefaultsValue& domainOf(const DefaultsDocument& document, const std::string& name) {
    const auto it = document.find(name);
    return it == document.end() ? emptyDictionary : *it;
}

// Added and altered keys come first, in the order of `after`, then the removed ones: from {a:1,
// b:2} to {b:3, c:4} the result is b, c, a.
QStringList changedKeys(const DefaultsValue& before, const DefaultsValue& after) {
    QStringList keys;
    for (const auto& [key, value] : after.items()) {
        const auto old = before.find(key);
        if (old == before.end() || *old != value) keys.append(QString::fromStdString(key));
    }
    for (const auto& [key, value] : before.items()) {
        if (!after.contains(key)) keys.append(QString::fromStdString(key));
    }
    return keys;
}

// How often a file that cannot be read is looked at again, and how long it must have stayed unreadable
// and unchanged before it is taken for spoilt rather than half written: longer than an editor or a script
// pauses between the parts it writes.
constexpr int recheckMilliseconds = 150;
constexpr qint64 unchangedMillisecondsBeforeJudging = 3000;

} // namespace

DefaultsStore::DefaultsStore(QString filePath, std::string domainName, QObject* parent)
    : QObject(parent), file_(std::move(filePath)), domain_(std::move(domainName)) {
    // The folder must exist for the watcher to see the file appear.
    const QString folder = QFileInfo(file_.path()).absolutePath();
    QDir().mkpath(folder);
    // At start an unreadable file is judged at once, without the settling time that later changes
    // get.
    DefaultsFile::Load loaded = file_.loadReporting();
    document_ = std::move(loaded.document);
    if (loaded.keptAs) {
        QMetaObject::invokeMethod(
            this, [this, keptAs = *loaded.keptAs] { emit unreadableFileMovedAside(keptAs); },
            Qt::QueuedConnection);
    }
    if (loaded.leftUnread) {
        // Queued as the copy's news is, so that the store's owner has connected by then.
        leftUnreadSaid_ = true;
        qCWarning(kpSettings, "%s", qPrintable(*loaded.leftUnread));
        QMetaObject::invokeMethod(
            this, [this, why = *loaded.leftUnread] { emit unreadableFileLeft(why); }, Qt::QueuedConnection);
    }

    connect(&watcher_, &QFileSystemWatcher::fileChanged, &reload_, &SignalCompressor::request);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &reload_, &SignalCompressor::request);
    // Single shot, because each look decides for itself whether another one follows.
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(recheckMilliseconds);
    connect(&settleTimer_, &QTimer::timeout, this, &DefaultsStore::recheckUnreadable);
    if (QFileInfo(folder).isDir()) watcher_.addPath(folder);
    watchFile();
}

DefaultsStore::~DefaultsStore() = default;

QString DefaultsStore::standardFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, as the XDG base directory specification asks.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/kestrapix/settings.json"));
}

std::optional<DefaultsValue> DefaultsStore::object(std::string_view key) const {
    const DefaultsValue& domain = domainOf(document_, domain_);
    const auto it = domain.find(key);
    if (it == domain.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::setObject(std::string_view key, DefaultsValue value) {
    return update([&](DefaultsDocument& document) {
        // A missing domain is added as null here and becomes a dictionary on the next line, as
        // does a domain holding anything else. The fresh dictionary lacks the key, so that path
        // reports a change.
        DefaultsValue& domain = document[domain_];
        if (!domain.is_object()) domain = DefaultsValue::object();
        const auto it = domain.find(key);
        if (it != domain.end() && *it == value) return false;
        domain[std::string(key)] = value;
        return true;
    });
}

bool DefaultsStore::removeObject(std::string_view key) {
    const std::string keys[] = {std::string(key)};
    return removeObjects(keys);
}

bool DefaultsStore::removeObjects(std::span<const std::string> keys) {
    return update([&](DefaultsDocument& document) {
        const auto domain = document.find(domain_);
        if (domain == document.end() || !domain->is_object()) return false;
        bool removed = false;
        // The erase stands left of the ||, so it still runs for the remaining keys once one has
        // been removed.
        for (const auto& key : keys)
            removed = domain->erase(key) > 0 || removed;
        return removed;
    });
}

std::optional<DefaultsValue> DefaultsStore::persistentDomain(std::string_view name) const {
    const auto it = document_.find(name);
    if (it == document_.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::setPersistentDomain(std::string_view name, DefaultsValue dictionary) {
    if (!dictionary.is_object()) return false;
    return update([&](DefaultsDocument& document) {
        const auto it = document.find(name);
        if (it != document.end() && *it == dictionary) return false;
        document[std::string(name)] = dictionary;
        return true;
    });
}

bool DefaultsStore::removePersistentDomain(std::string_view name) {
    return update([&](DefaultsDocument& document) { return document.erase(std::string(name)) > 0; });
}

// The returned flag comes from the mutation: true says that the document changed, not that it
// reached the disk. The new document is adopted in either case.
bool DefaultsStore::update(const std::function<bool(DefaultsDocument&)>& mutate) {
    auto result = file_.update(mutate);
    // The file was read afresh, so this also takes in whatever another process wrote since the last read.
    adopt(std::move(result.document));
    watchFile();
    noteLeftUnread(result.leftUnread);
    if (result.keptAs) {
        // The copy settles the matter, so a wait begun by reloadFromDisk() ends here.
        unreadable_.reset();
        settleTimer_.stop();
        emit unreadableFileMovedAside(*result.keptAs);
    }
    return result.changed;
}

void DefaultsStore::adopt(DefaultsDocument document) {
    if (document == document_) return;
    // The keys are worked out while document_ still holds the old state, and the signal comes
    // after the swap, so that slots calling object() see the new values.
    const QStringList keys = changedKeys(domainOf(document_, domain_), domainOf(document, domain_));
    document_ = std::move(document);
    emit changed(keys);
}

void DefaultsStore::reloadFromDisk() {
    // Watched again before the read, so that a write landing after it still raises an event.
    watchFile();
    auto read = file_.read();
    if (read) {
        unreadable_.reset();
        settleTimer_.stop();
        leftUnreadSaid_ = false;
        adopt(std::move(*read));
        return;
    }
    // Perhaps half written: wait until it stops changing.
    const FileStamp stamp = stampOfFile();
    // A further event with the same stamp keeps the running clock; a different stamp starts it
    // over. Meanwhile document_ keeps the last readable settings.
    if (!unreadable_ || unreadable_->stamp != stamp) unreadable_.emplace(stamp);
    settleTimer_.start();
}

void DefaultsStore::recheckUnreadable() {
    if (!unreadable_) return;
    watchFile();
    auto read = file_.read();
    if (read) {
        unreadable_.reset();
        leftUnreadSaid_ = false;
        adopt(std::move(*read));
        return;
    }
    const FileStamp stamp = stampOfFile();
    // Still being written: a file that grew from 100 to 200 bytes since the last look gets the
    // full waiting time again.
    if (stamp != unreadable_->stamp) {
        unreadable_.emplace(stamp);
        settleTimer_.start();
        return;
    }
    // At 150 ms a look, 3000 ms means about twenty looks at the same stamp.
    if (unreadable_->unchanged.elapsed() < unchangedMillisecondsBeforeJudging) {
        settleTimer_.start();
        return;
    }
    unreadable_.reset();
    // Under the lock the file is read once more, and kept aside only when that fails too.
    DefaultsFile::Load loaded = file_.loadReporting();
    // The document is empty if this read failed as well, which puts the settings back to their
    // defaults.
    adopt(std::move(loaded.document));
    noteLeftUnread(loaded.leftUnread);
    if (loaded.keptAs) emit unreadableFileMovedAside(*loaded.keptAs);
}

void DefaultsStore::noteLeftUnread(const std::optional<QString>& why) {
    if (!why) {
        leftUnreadSaid_ = false;
        return;
    }
    // Sets the flag and tests its old value in one step; a call without a reason, or a successful
    // read, clears it for the next time.
    if (std::exchange(leftUnreadSaid_, true)) return;
    qCWarning(kpSettings, "%s", qPrintable(*why));
    emit unreadableFileLeft(*why);
}

DefaultsStore::FileStamp DefaultsStore::stampOfFile() const {
    struct stat info {};
    // A file that cannot be examined gets the default stamp, whose size of -1 differs from the 0
    // of an empty file. The inode tells apart a replacement of equal size, the time a rewrite in
    // place.
    if (::stat(QFile::encodeName(file_.path()).constData(), &info) != 0) return {};
    return {static_cast<long long>(info.st_size), static_cast<long long>(info.st_ino),
            static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void DefaultsStore::watchFile() {
    // A rename over the file ends the watch on the old one; watch the new file again.
    if (!watcher_.files().contains(file_.path()) && QFileInfo::exists(file_.path()))
        watcher_.addPath(file_.path());
}

} // namespace kp
