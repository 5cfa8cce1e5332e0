#include "KPPersistence/SettingsStore.h"

#include "KPLog/Log.h"
#include "KPPersistence/SettingKeys.h"

#include <QDir>
#include <QStandardPaths>

#include <vector>

namespace kp {

SettingsStore::SettingsStore(std::shared_ptr<DefaultsStore> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
    connect(defaults_.get(), &DefaultsStore::changed, this, [this](const QStringList& keys) {
        for (const QString& key : keys)
            emit settingChanged(key);
    });
    // Like a posted change notification: counted in its own turn of the event loop.
    connect(defaults_.get(), &DefaultsStore::changed, this, &SettingsStore::bumpRevision,
            Qt::QueuedConnection);
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::resetAll() {
    const auto domain = defaults_->persistentDomain(defaults_->domainName());
    if (!domain) return;
    std::vector<std::string> doomed;
    for (const auto& [key, value] : domain->items()) {
        if (key != promptedMarkerKey && key != grantedBuildMarkerKey) doomed.push_back(key);
    }
    defaults_->removeObjects(doomed);
    bumpRevision();
}

QString SettingsStore::screenshotFolder() const {
    if (auto folder = value(Settings::screenshotFolder)) return *folder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty()) return QDir::cleanPath(pictures + QStringLiteral("/Screenshots"));
    return QDir::homePath();
}

std::optional<QString> SettingsStore::chosenScreenshotFolder() const {
    const auto stored = defaults_->object(Settings::screenshotFolder.name);
    if (!stored || !stored->is_string()) return std::nullopt;
    const QString path = QString::fromStdString(stored->get_ref<const std::string&>());
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
    return QDir::cleanPath(path);
}

void SettingsStore::store(const std::string& name, DefaultsValue object) {
    if (defaults_->setObject(name, std::move(object))) bumpRevision();
}

void SettingsStore::remove(const std::string& name) {
    defaults_->removeObject(name);
    bumpRevision();
}

void SettingsStore::bumpRevision() {
    ++revision_;
    emit revisionChanged(revision_);
}

void SettingsStore::reportUnusable(const std::string& name) const {
    // Reads happen on every redraw: say it once per setting.
    // A chosen folder that has gone is no fault of the setting: a save makes it again, and says so where it
    // cannot.
    if (name == Settings::screenshotFolder.name && chosenScreenshotFolder()) return;
    if (!reportedUnusable_.insert(name).second) return;
    qCWarning(kpSettings, "the stored setting \"%s\" cannot be used; it reads as its default.", name.c_str());
}

} // namespace kp
