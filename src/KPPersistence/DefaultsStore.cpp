#include "KPPersistence/DefaultsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kp {
namespace {

const DefaultsValue emptyDictionary = DefaultsValue::object();

const DefaultsValue& domainOf(const DefaultsDocument& document, const std::string& name) {
    const auto it = document.find(name);
    return it == document.end() ? emptyDictionary : *it;
}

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

} // namespace

DefaultsStore::DefaultsStore(QString filePath, std::string domainName, QObject* parent)
    : QObject(parent), m_file(std::move(filePath)), m_domain(std::move(domainName)) {
    // The folder must exist for the watcher to see the file appear.
    const QString folder = QFileInfo(m_file.path()).absolutePath();
    QDir().mkpath(folder);
    m_document = m_file.load();

    // One write shows up as several events (temporary file, rename): read the file once they settle.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(20);
    connect(&m_reloadTimer, &QTimer::timeout, this, &DefaultsStore::reloadFromDisk);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_reloadTimer, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_reloadTimer, qOverload<>(&QTimer::start));
    if (QFileInfo(folder).isDir()) m_watcher.addPath(folder);
    watchFile();
}

DefaultsStore::~DefaultsStore() = default;

QString DefaultsStore::standardFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/kestrapix/settings.json"));
}

std::optional<DefaultsValue> DefaultsStore::object(std::string_view key) const {
    const DefaultsValue& domain = domainOf(m_document, m_domain);
    const auto it = domain.find(key);
    if (it == domain.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::setObject(std::string_view key, DefaultsValue value) {
    return update([&](DefaultsDocument& document) {
        DefaultsValue& domain = document[m_domain];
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
        const auto domain = document.find(m_domain);
        if (domain == document.end()) return false;
        bool removed = false;
        for (const auto& key : keys)
            removed = domain->erase(key) > 0 || removed;
        return removed;
    });
}

std::optional<DefaultsValue> DefaultsStore::persistentDomain(std::string_view name) const {
    const auto it = m_document.find(name);
    if (it == m_document.end()) return std::nullopt;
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

bool DefaultsStore::update(const std::function<bool(DefaultsDocument&)>& mutate) {
    auto result = m_file.update(mutate);
    // The file was read afresh, so this also takes in whatever another process wrote since the last read.
    adopt(std::move(result.document));
    watchFile();
    return result.changed;
}

void DefaultsStore::adopt(DefaultsDocument document) {
    if (document == m_document) return;
    const QStringList keys = changedKeys(domainOf(m_document, m_domain), domainOf(document, m_domain));
    m_document = std::move(document);
    emit changed(keys);
}

void DefaultsStore::reloadFromDisk() {
    watchFile();
    adopt(m_file.load());
}

void DefaultsStore::watchFile() {
    // A rename over the file ends the watch on the old one; watch the new file again.
    if (!m_watcher.files().contains(m_file.path()) && QFileInfo::exists(m_file.path()))
        m_watcher.addPath(m_file.path());
}

} // namespace kp
