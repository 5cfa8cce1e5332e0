#pragma once

#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/PermissionMarkerKeys.h"
#include "KPPersistence/SettingKey.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kp {

// The typed settings over the defaults: values are read and written only through `SettingKey`s.
//
// Observers connect to `revisionChanged` (any setting may have changed: read again) or to
// `settingChanged` (one stored name). The revision grows by one for each write that changes what is
// stored, each reset, each full reset that found the application's domain, and each change signal of the
// defaults, ours included, which arrives in a later turn of the event loop. Writing what is already stored
// changes nothing and notifies nobody. Main thread only.
class SettingsStore final : public QObject {
    Q_OBJECT

public:
    explicit SettingsStore(std::shared_ptr<DefaultsStore> defaults, QObject* parent = nullptr);
    ~SettingsStore() override;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The decoded stored value, else the key's default. A read never writes.
    template <typename Value> [[nodiscard]] Value operator[](const SettingKey<Value>& key) const {
        return value(key);
    }
    template <typename Value> [[nodiscard]] Value value(const SettingKey<Value>& key) const {
        const auto stored = defaults_->object(key.name);
        if (auto decoded = key.decode(stored)) return std::move(*decoded);
        if (stored) reportUnusable(key.name);
        return key.defaultValue;
    }

    // Stores the value under the key's name; a value equal to the default is stored like any other.
    template <typename Value> void setValue(const SettingKey<Value>& key, const Value& value) {
        store(key.name, key.encode(value));
    }

    // Whether anything is stored under the key's name, usable or not.
    template <typename Value> [[nodiscard]] bool isCustomised(const SettingKey<Value>& key) const {
        return defaults_->object(key.name).has_value();
    }

    template <typename Value> void reset(const SettingKey<Value>& key) { remove(key.name); }

    // Removes every key of the application's domain except the two screen-recording permission markers;
    // does nothing when the domain does not exist.
    void resetAll();

    // The configured folder, else the Pictures folder's "Screenshots", else the home folder. Creates nothing.
    [[nodiscard]] QString screenshotFolder() const;
    // The folder the user chose, as stored (absolute and cleaned), whether or not it still exists; none when
    // no folder was chosen.
    [[nodiscard]] std::optional<QString> chosenScreenshotFolder() const;

    [[nodiscard]] std::int64_t revision() const { return revision_; }
    [[nodiscard]] const std::shared_ptr<DefaultsStore>& defaults() const { return defaults_; }

    // Kept by resetAll; the permission broker writes them to the defaults directly.
    static constexpr std::string_view promptedMarkerKey = PermissionMarkerKeys::prompted;
    static constexpr std::string_view grantedBuildMarkerKey = PermissionMarkerKeys::grantedBuild;

signals:
    void revisionChanged(std::int64_t revision);
    void settingChanged(const QString& name);

private:
    void store(const std::string& name, DefaultsValue object);
    void remove(const std::string& name);
    void bumpRevision();
    void reportUnusable(const std::string& name) const;

    std::shared_ptr<DefaultsStore> defaults_;
    std::int64_t revision_ = 0;
    mutable std::set<std::string> reportedUnusable_;
};

} // namespace kp
