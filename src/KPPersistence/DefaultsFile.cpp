#include "KPPersistence/DefaultsFile.h"

#include "KPBase/BoundedJson.h"
#include "KPBase/FileDescriptor.h"
#include "KPBase/FileWriting.h"
#include "KPLog/Log.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kp {
namespace {

constexpr const char* dataTag = "$data";

void report(const QString& line) {
    qCWarning(kpSettings, "%s", qPrintable(line));
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file holds a dictionary of domains, each a dictionary of settings whose values are flat: far
// below these limits. Beyond them the file is treated like any other it cannot read.
constexpr JsonLimits fileLimits{.maximumDepth = 32, .maximumMembers = 1024};
constexpr std::size_t largestFileBytes = 8 << 20;

QString refusalText(JsonRefusal refusal) {
    switch (refusal) {
    case JsonRefusal::invalid:
        break;
    case JsonRefusal::tooDeep:
        return QStringLiteral("it is nested too deeply");
    case JsonRefusal::tooWide:
        return QStringLiteral("it holds a dictionary with too many entries");
    }
    return QStringLiteral("it is not valid JSON");
}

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
    FileDescriptor fd_;
};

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

// A stored object as read from the file: a Boolean, a number, text, data or a list or dictionary of
// them. Any other kind (null) has no meaning to the settings, and the key reads as absent.
std::optional<DefaultsValue> fromFileForm(DefaultsValue value) {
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
        for (auto& [key, member] : value.items()) {
            auto kept = fromFileForm(std::move(member));
            if (!kept) return std::nullopt;
            member = std::move(*kept);
        }
        return value;
    }
    if (value.is_array()) {
        for (auto& element : value) {
            auto kept = fromFileForm(std::move(element));
            if (!kept) return std::nullopt;
            element = std::move(*kept);
        }
        return value;
    }
    if (value.is_null() || value.is_discarded()) return std::nullopt;
    return value;
}

// Each domain stays a dictionary (even one shaped like tagged data); its values are read one by one.
DefaultsDocument domainsFromFileForm(DefaultsDocument document) {
    for (auto& [name, domain] : document.items()) {
        DefaultsValue kept = DefaultsValue::object();
        for (auto& [key, stored] : domain.items()) {
            if (auto value = fromFileForm(std::move(stored))) kept[key] = std::move(*value);
        }
        domain = std::move(kept);
    }
    return document;
}

bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const auto size = std::filesystem::file_size(a, error);
    if (error || std::filesystem::file_size(b, error) != size || error) return false;
    std::ifstream one(a, std::ios::binary), two(b, std::ios::binary);
    std::array<char, 1 << 16> left{}, right{};
    while (one && two) {
        one.read(left.data(), left.size());
        two.read(right.data(), right.size());
        if (one.gcount() != two.gcount() ||
            std::memcmp(left.data(), right.data(), static_cast<std::size_t>(one.gcount())) != 0)
            return false;
    }
    return one.eof() && two.eof();
}

struct KeptCopy {
    QString path;
    bool isNew = false; // made now, rather than one an earlier look left of the same file
};

// Copies the unreadable file to "<name>.unreadable-<time>[-n]" without replacing anything already there,
// unless such a copy of it exists already. The file itself stays: a program that still holds it open may
// finish it in place, and its name is not taken from under it.
std::expected<KeptCopy, int> keepCopyAside(const QString& path) {
    const QFileInfo info(path);
    const std::filesystem::path from = QFile::encodeName(path).toStdString();
    const QStringList earlier = info.absoluteDir().entryList(
        {info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : earlier) {
        const QString candidate = info.absoluteDir().filePath(name);
        if (sameContents(from, QFile::encodeName(candidate).toStdString())) return KeptCopy{candidate, false};
    }
    const QString stem = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = attempt == 0 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        const std::filesystem::path to = QFile::encodeName(target).toStdString();
        std::error_code error;
        // Without overwrite_existing, a name that is taken fails the copy.
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error);
        if (!error) {
            std::filesystem::permissions(
                to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
            return KeptCopy{target, true};
        }
        if (error == std::errc::file_exists) continue;
        // A partial copy is of no use to anyone.
        std::error_code ignored;
        if (std::filesystem::exists(to, ignored) && !sameContents(from, to))
            std::filesystem::remove(to, ignored);
        return std::unexpected(error.value());
    }
    return std::unexpected(EEXIST);
}

// The file a write of `path` must replace: a link's target (its target's, for a chain), so that a
// renamed temporary file takes the target's place rather than the link's. A link whose target is missing
// leads to where the target would be.
std::filesystem::path throughLinks(std::filesystem::path path) {
    // As many hops as the kernel follows before it gives up (ELOOP).
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error)) break;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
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

DefaultsFile::Load DefaultsFile::loadReporting() const {
    const FileLock lock(path_);
    Loaded loaded = loadLocked();
    return {std::move(loaded.document), std::move(loaded.keptAs), std::move(loaded.leftUnread)};
}

std::expected<DefaultsDocument, QString> DefaultsFile::read() const {
    const FileLock lock(path_);
    auto read = readLocked();
    if (!read) return std::unexpected(std::move(read.error().reason));
    return std::move(*read);
}

DefaultsFile::Update DefaultsFile::update(const std::function<bool(DefaultsDocument&)>& mutate) const {
    const QString folder = QFileInfo(path_).absolutePath();
    if (auto made = makeFolder(folder); !made) {
        // No folder, so no file: the change applies to empty defaults and cannot be kept.
        Update result{DefaultsDocument::object(), false,
                      DefaultsFileError::folderNotCreated(folder, made.error()), std::nullopt, std::nullopt};
        result.changed = mutate(result.document);
        if (!result.changed) result.failure.reset();
        if (result.failure) report(result.failure->message());
        return result;
    }
    const FileLock lock(path_);
    Loaded loaded = loadLocked();
    Update result{std::move(loaded.document), false, std::nullopt, std::move(loaded.keptAs),
                  std::move(loaded.leftUnread)};
    result.changed = mutate(result.document);
    if (!result.changed) return result;
    if (result.leftUnread) {
        // Not logged with every change: the caller says once why nothing is saved.
        result.failure = DefaultsFileError::keptUnreadable(path_);
        return result;
    }
    if (auto written = writeLocked(result.document); !written) {
        result.failure = written.error();
        report(result.failure->message());
    }
    return result;
}

QByteArray DefaultsFile::serialise(const DefaultsDocument& document) {
    // One line per domain and per setting, each value compact: readable by hand, and never much longer than
    // the values themselves (indenting every element of a long list could multiply a file's size).
    const auto compact = [](const DefaultsValue& value) {
        return value.dump(-1, ' ', false, DefaultsValue::error_handler_t::replace);
    };
    const DefaultsValue stored = toFileForm(document);
    std::string text = "{";
    bool firstDomain = true;
    for (const auto& [name, domain] : stored.items()) {
        text += firstDomain ? "\n  " : ",\n  ";
        firstDomain = false;
        text += compact(DefaultsValue(name)) + ": ";
        if (!domain.is_object() || domain.empty()) {
            text += compact(domain);
            continue;
        }
        text += "{";
        bool firstKey = true;
        for (const auto& [key, value] : domain.items()) {
            text += firstKey ? "\n    " : ",\n    ";
            firstKey = false;
            text += compact(DefaultsValue(key)) + ": " + compact(value);
        }
        text += "\n  }";
    }
    text += firstDomain ? "}\n" : "\n}\n";
    return QByteArray::fromStdString(text);
}

std::expected<DefaultsDocument, DefaultsFile::Refusal> DefaultsFile::readLocked() const {
    const auto bytes = files::readAll(QFile::encodeName(path_).toStdString(), largestFileBytes);
    if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) return DefaultsDocument::object();
    if (!bytes && bytes.error() == std::errc::file_too_large)
        return std::unexpected(Refusal{QStringLiteral("it is larger than 8 MiB")});
    if (!bytes && bytes.error() == std::errc::is_a_directory)
        return std::unexpected(Refusal{QStringLiteral("a folder stands in its place"), true});
    if (!bytes) return std::unexpected(Refusal{errnoText(bytes.error().value()), true});

    auto parsing = parseBoundedJson<DefaultsDocument>(*bytes, fileLimits);
    if (!parsing)
        return std::unexpected(
            Refusal{bytes->empty() ? QStringLiteral("it is empty") : refusalText(parsing.error())});
    auto& parsed = *parsing;
    if (!parsed.is_object())
        return std::unexpected(Refusal{QStringLiteral("it does not hold a dictionary of settings")});
    for (const auto& [name, domain] : parsed.items()) {
        if (!domain.is_object())
            return std::unexpected(Refusal{
                QStringLiteral("its entry \"%1\" is not a dictionary").arg(QString::fromStdString(name))});
    }
    return domainsFromFileForm(std::move(parsed));
}

DefaultsFile::Loaded DefaultsFile::loadLocked() const {
    auto read = readLocked();
    if (read) return {std::move(*read), std::nullopt, std::nullopt};
    const QString& reason = read.error().reason;
    const QString leftAsItIs = QStringLiteral("it is left as it is, the settings use their defaults, and "
                                              "changes are not saved until it can be read.");
    // What cannot be opened cannot be copied either, and is never written over: it is only left alone.
    if (read.error().unopened)
        return {DefaultsDocument::object(), std::nullopt,
                QStringLiteral("The settings file %1 could not be read (%2); ").arg(path_, reason) +
                    leftAsItIs};

    const auto kept = keepCopyAside(path_);
    if (kept) {
        // Said once per copy: a change saved later replaces the file, and the copy is what remains of it.
        if (!kept->isNew) return {DefaultsDocument::object(), std::nullopt, std::nullopt};
        report(
            QStringLiteral("the settings file %1 could not be read (%2); it is kept as %3 and the settings "
                           "start from their defaults.")
                .arg(path_, reason, kept->path));
        return {DefaultsDocument::object(), kept->path, std::nullopt};
    }
    return {DefaultsDocument::object(), std::nullopt,
            QStringLiteral("The settings file %1 could not be read (%2) nor copied aside (%3); ")
                    .arg(path_, reason, errnoText(kept.error())) +
                leftAsItIs};
}

std::expected<void, DefaultsFileError> DefaultsFile::writeLocked(const DefaultsDocument& document) const {
    const QByteArray bytes = serialise(document);
    // What is written must read again: a file over the reader's limit would be kept aside at the next
    // start and every setting would reset.
    if (static_cast<std::size_t>(bytes.size()) > largestFileBytes)
        return std::unexpected(DefaultsFileError::tooLarge(path_, static_cast<std::int64_t>(bytes.size())));
    // Settings stay private to the user.
    const std::error_code error =
        files::writeReplacing(throughLinks(QFile::encodeName(path_).toStdString()),
                              std::as_bytes(std::span(bytes.constData(), bytes.size())), 0600);
    if (error) return std::unexpected(DefaultsFileError::writeFailed(path_, error.value()));
    return {};
}

} // namespace kp
