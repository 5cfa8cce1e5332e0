#include "KPPersistence/DefaultsFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace kp {
namespace {

constexpr const char* dataTag = "$data";

// Standard error for whoever started the program, the system log for a tray application nobody watches.
void report(const QString& line) {
    const QByteArray text = line.toLocal8Bit();
    std::fprintf(stderr, "Kestrapix: %s\n", text.constData());
    syslog(LOG_WARNING, "%s", text.constData());
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

class Descriptor final {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Held for the length of one access; closing the descriptor releases the lock.
class FileLock final {
public:
    explicit FileLock(const QString& dataPath)
        : fd_(::open(QFile::encodeName(dataPath + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        // Without a lock file (a read-only folder) nothing can be written anyway: go on unlocked.
        if (fd_.get() < 0) return;
        while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    Descriptor fd_;
};

// The file's bytes, or the errno of the failure (ENOENT when there is no file).
std::expected<std::string, int> readAll(const QByteArray& path) {
    Descriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(errno);
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

DefaultsValue toFileForm(const DefaultsValue& value) {
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        const QByteArray raw(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
        DefaultsValue tagged = DefaultsValue::object();
        tagged[dataTag] = raw.toBase64().toStdString();
        return tagged;
    }
    if (value.is_object()) {
        DefaultsValue out = DefaultsValue::object();
        for (const auto& [key, member] : value.items())
            out[key] = toFileForm(member);
        return out;
    }
    if (value.is_array()) {
        DefaultsValue out = DefaultsValue::array();
        for (const auto& element : value)
            out.push_back(toFileForm(element));
        return out;
    }
    return value;
}

DefaultsValue fromFileForm(DefaultsValue value) {
    if (value.is_object()) {
        if (value.size() == 1 && value.contains(dataTag) && value[dataTag].is_string()) {
            const auto& text = value[dataTag].get_ref<const std::string&>();
            const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                const auto* begin = reinterpret_cast<const std::uint8_t*>(decoded.decoded.constData());
                return DefaultsValue::binary(
                    std::vector<std::uint8_t>(begin, begin + decoded.decoded.size()));
            }
        }
        for (auto& [key, member] : value.items())
            member = fromFileForm(std::move(member));
        return value;
    }
    if (value.is_array()) {
        for (auto& element : value)
            element = fromFileForm(std::move(element));
    }
    return value;
}

// Moves the unreadable file to "<name>.unreadable-<time>[-n]" without replacing anything already there.
std::expected<QString, int> moveAside(const QString& path) {
    const QString stem = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = attempt == 0 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
        // A file system without no-replace renames: a hard link fails as well when the name is taken.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return target;
        }
        if (errno == EEXIST) continue;
        return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

// Makes `folder` and its missing parents; on failure the errno of the first one that could not be made.
std::expected<void, int> makeFolder(const QString& folder) {
    if (QFileInfo(folder).isDir()) return {};
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (auto made = makeFolder(parent); !made) return made;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) return {};
    const int error = errno;
    if (error != EEXIST) return std::unexpected(error);
    // Made meanwhile by someone else, or a file of that name stands in the way.
    if (QFileInfo(folder).isDir()) return {};
    return std::unexpected(ENOTDIR);
}

} // namespace

DefaultsFile::DefaultsFile(QString path) : path_(std::move(path)) {}

DefaultsDocument DefaultsFile::load() const {
    const FileLock lock(path_);
    return loadLocked().document;
}

DefaultsFile::Update DefaultsFile::update(const std::function<bool(DefaultsDocument&)>& mutate) const {
    const QString folder = QFileInfo(path_).absolutePath();
    if (auto made = makeFolder(folder); !made) {
        // No folder, so no file: the change applies to empty defaults and cannot be kept.
        Update result{DefaultsDocument::object(), false,
                      DefaultsFileError::folderNotCreated(folder, made.error())};
        result.changed = mutate(result.document);
        if (!result.changed) result.failure.reset();
        if (result.failure) report(result.failure->message());
        return result;
    }
    const FileLock lock(path_);
    Loaded loaded = loadLocked();
    Update result{std::move(loaded.document), false, std::nullopt};
    result.changed = mutate(result.document);
    if (!result.changed) return result;
    if (!loaded.writable) {
        result.failure = DefaultsFileError::keptUnreadable(path_);
    } else if (auto written = writeLocked(result.document); !written) {
        result.failure = written.error();
    }
    if (result.failure) report(result.failure->message());
    return result;
}

QByteArray DefaultsFile::serialise(const DefaultsDocument& document) {
    std::string text = toFileForm(document).dump(2, ' ', false, DefaultsValue::error_handler_t::replace);
    text.push_back('\n');
    return QByteArray::fromStdString(text);
}

DefaultsFile::Loaded DefaultsFile::loadLocked() const {
    const auto bytes = readAll(QFile::encodeName(path_));
    if (!bytes && bytes.error() == ENOENT) return {DefaultsDocument::object(), true};

    QString reason;
    if (!bytes) {
        reason = errnoText(bytes.error());
    } else {
        auto parsed = DefaultsDocument::parse(*bytes, nullptr, false);
        if (parsed.is_discarded()) {
            reason = bytes->empty() ? QStringLiteral("it is empty") : QStringLiteral("it is not valid JSON");
        } else if (!parsed.is_object()) {
            reason = QStringLiteral("it does not hold a dictionary of settings");
        } else {
            for (const auto& [name, domain] : parsed.items()) {
                if (!domain.is_object()) {
                    reason = QStringLiteral("its entry \"%1\" is not a dictionary")
                                 .arg(QString::fromStdString(name));
                    break;
                }
            }
            if (reason.isEmpty()) return {fromFileForm(std::move(parsed)), true};
        }
    }

    const auto kept = moveAside(path_);
    if (kept) {
        report(
            QStringLiteral("the settings file %1 could not be read (%2); it is kept as %3 and the settings "
                           "start from their defaults.")
                .arg(path_, reason, *kept));
        return {DefaultsDocument::object(), true};
    }
    report(
        QStringLiteral("the settings file %1 could not be read (%2) nor moved aside (%3); the settings use "
                       "their defaults and changes are not saved.")
            .arg(path_, reason, errnoText(kept.error())));
    return {DefaultsDocument::object(), false};
}

std::expected<void, DefaultsFileError> DefaultsFile::writeLocked(const DefaultsDocument& document) const {
    const QByteArray bytes = serialise(document);
    const QByteArray target = QFile::encodeName(path_);
    QByteArray temporary = target + ".XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    auto fail = [&](bool created) -> std::expected<void, DefaultsFileError> {
        const int error = errno;
        if (created) ::unlink(temporary.constData());
        return std::unexpected(DefaultsFileError::writeFailed(path_, error));
    };
    if (fd.get() < 0) return fail(false);
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail(true);
    if (::close(fd.release()) != 0) return fail(true);
    if (::rename(temporary.constData(), target.constData()) != 0) return fail(true);
    // The rename itself must survive a crash too.
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    const Descriptor folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() >= 0) ::fsync(folderFd.get());
    return {};
}

} // namespace kp
