#pragma once
// Where the permission broker keeps its two markers. They live in the user defaults directly, outside the
// settings that a reset clears.

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kp {

class PermissionMarkerStore {
public:
    virtual ~PermissionMarkerStore() = default;
    virtual std::optional<bool> boolValue(std::string_view key) const = 0;
    virtual std::optional<QString> textValue(std::string_view key) const = 0;
    virtual void setBool(std::string_view key, bool value) = 0;
    virtual void setText(std::string_view key, const QString& value) = 0;
};

// Markers for one process only: tests, and a broker that has no defaults to write to.
class InMemoryMarkerStore final : public PermissionMarkerStore {
public:
    std::optional<bool> boolValue(std::string_view key) const override;
    std::optional<QString> textValue(std::string_view key) const override;
    void setBool(std::string_view key, bool value) override { values_[std::string(key)] = value; }
    void setText(std::string_view key, const QString& value) override { values_[std::string(key)] = value; }

private:
    std::map<std::string, std::variant<bool, QString>, std::less<>> values_;
};

inline std::optional<bool> InMemoryMarkerStore::boolValue(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<bool>(it->second)) return std::nullopt;
    return std::get<bool>(it->second);
}

inline std::optional<QString> InMemoryMarkerStore::textValue(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<QString>(it->second)) return std::nullopt;
    return std::get<QString>(it->second);
}

} // namespace kp
