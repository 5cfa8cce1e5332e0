#pragma once

#include <nlohmann/json.hpp>

namespace kp {
// One stored object of the defaults: a Boolean, a number (integer or floating point), text, data (a JSON
// binary value), a list or a dictionary, in any nesting.
using DefaultsValue = nlohmann::ordered_json;

// The whole defaults file: domain name → dictionary of key → stored object.
using DefaultsDocument = nlohmann::ordered_json;
} // namespace kp
