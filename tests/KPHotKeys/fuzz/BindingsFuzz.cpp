// The stored hot-key bindings on arbitrary text: decoding fails cleanly or gives bindings that encode
// and decode back to themselves.
#include "KPHotKeys/HotKeyCenter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kp;
    const auto decoded = HotKeyCenter::decodeBindings(
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!decoded) return 0;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [id, binding] : *decoded)
        json[std::string(HotKeyIDs::rawValue(id))] = binding.toJSON();
    if (HotKeyCenter::decodeBindings(QString::fromStdString(json.dump())) != decoded) std::abort();
    return 0;
}
