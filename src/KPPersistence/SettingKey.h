#pragma once

#include "KPPersistence/DefaultsValue.h"
#include "KPPersistence/SettingEnumerations.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kp {

// How a value type is stored by the standard key initialiser: `decode` accepts exactly its own stored form
// and yields nothing for anything else, nothing stored included.
template <typename Value> struct SettingCoding;

template <> struct SettingCoding<bool> {
    static std::optional<bool> decode(const std::optional<DefaultsValue>& stored);
    static DefaultsValue encode(const bool& value) { return value; }
};

// Any stored number, read through its integer value (a floating-point number is truncated towards zero;
// one outside the 64-bit range, or not finite, is not usable).
template <> struct SettingCoding<std::int64_t> {
    static std::optional<std::int64_t> decode(const std::optional<DefaultsValue>& stored);
    static DefaultsValue encode(const std::int64_t& value) { return value; }
};

// Any stored number, read through its floating-point value.
template <> struct SettingCoding<double> {
    static std::optional<double> decode(const std::optional<DefaultsValue>& stored);
    static DefaultsValue encode(const double& value) { return value; }
};

template <> struct SettingCoding<QString> {
    static std::optional<QString> decode(const std::optional<DefaultsValue>& stored);
    static DefaultsValue encode(const QString& value) { return value.toStdString(); }
};

// Stored text equal to one case's raw value, character for character.
template <SettingEnumerationType E> struct SettingCoding<E> {
    static std::optional<E> decode(const std::optional<DefaultsValue>& stored) {
        if (!stored || !stored->is_string()) return std::nullopt;
        return fromRawValue<E>(stored->get_ref<const std::string&>());
    }
    static DefaultsValue encode(const E& value) { return std::string(rawValue(value)); }
};

// A folder stored as its absolute path. Nothing is stored as the empty text. A path that is not absolute or
// no longer names a folder reads as nothing.
struct FolderSettingCoding {
    static std::optional<std::optional<QString>> decode(const std::optional<DefaultsValue>& stored);
    static DefaultsValue encode(const std::optional<QString>& folder);
};

template <typename Value>
concept StandardSettingValue = requires(const std::optional<DefaultsValue>& stored, const Value& value) {
    { SettingCoding<Value>::decode(stored) } -> std::same_as<std::optional<Value>>;
    { SettingCoding<Value>::encode(value) } -> std::same_as<DefaultsValue>;
};

// Names one stored value, carries its default and turns the stored object into a typed value and back.
// The callbacks are pure, so keys are constants that are copied freely and used from any thread.
template <typename Value> struct SettingKey {
    using Decode = std::function<std::optional<Value>(const std::optional<DefaultsValue>&)>;
    using Encode = std::function<DefaultsValue(const Value&)>;

    std::string name;   // the key in the defaults
    Value defaultValue; // what a read yields whenever nothing usable is stored
    Decode decode;      // nothing means "nothing usable is stored"
    Encode encode;

    SettingKey(std::string name, Value defaultValue, Decode decode, Encode encode)
        : name(std::move(name)), defaultValue(std::move(defaultValue)), decode(std::move(decode)),
          encode(std::move(encode)) {}

    SettingKey(std::string name, Value defaultValue) requires StandardSettingValue<Value>
        : SettingKey(std::move(name), std::move(defaultValue), &SettingCoding<Value>::decode,
                     &SettingCoding<Value>::encode) {}

    // A folder setting whose default is no folder.
    static SettingKey folder(std::string name) requires std::same_as<Value, std::optional<QString>> {
        return SettingKey(std::move(name), std::nullopt, &FolderSettingCoding::decode,
                          &FolderSettingCoding::encode);
    }
};

} // namespace kp
