/*
 * Lets the permission broker keep its markers in a DefaultsStore, by passing calls on and checking
 * the type of what comes back.
 */
#pragma once

#include "KPPersistence/DefaultsStore.h"
#include "KPPlatform/PermissionMarkerStore.h"

namespace kp {

// The permission markers as plain keys of the user defaults.
class DefaultsMarkerStore final : public PermissionMarkerStore {
public:
    explicit DefaultsMarkerStore(DefaultsStore& defaults) : defaults_(defaults) {}

    std::optional<bool> boolValue(std::string_view key) const override {
        auto v = defaults_.object(key);
        // A value of another type counts as missing, so a "true" stored as text still lets the
        // broker prompt.
        if (!v || !v->is_boolean()) return std::nullopt;
        return v->get<bool>();
    }
    std::optional<QString> textValue(std::string_view key) const override {
        auto v = defaults_.object(key);
        if (!v || !v->is_string()) return std::nullopt;
        return QString::fromStdString(v->get<std::string>());
    }
    void setBool(std::string_view key, bool value) override { defaults_.setObject(key, value); }
    void setText(std::string_view key, const QString& value) override {
        defaults_.setObject(key, value.toStdString());
    }

private:
    // Held by reference, so the DefaultsStore must outlive this object.
    DefaultsStore& defaults_;
};

} // namespace kp
