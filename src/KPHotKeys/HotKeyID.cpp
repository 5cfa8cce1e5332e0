/*
 * Holds one table of each action's stored name, label and default combination, and answers lookups
 * from it by using the enum value as the row index. The rows must therefore follow the order of
 * HotKeyID, with one row for each action. Registration numbers go back to actions through the
 * enum's case list instead.
 */
#include "KPHotKeys/HotKeyID.h"

#include "KPHotKeys/HotKeyBinding.h"

namespace kp::HotKeyIDs {
namespace {

struct Row {
    std::string_view raw;
    const char* label;
    std::optional<HotKeyBinding> binding;
};

constexpr std::uint32_t commandShift = HotKeyBinding::ctrl | HotKeyBinding::shift;
constexpr std::uint32_t controlShiftCommand = commandShift | HotKeyBinding::super;

// The defaults leave Shift+3 and Shift+4 with the primary modifier alone: desktops commonly keep those
// for their own screenshot tool.
const std::array<Row, 8>& rows() {
    // The raw names are the member names in saved settings, so renaming one makes an existing
    // binding unrecognised. Position 19 appears twice, told apart by Super: masks 0x300 and
    // 0x1300.
    static const std::array<Row, 8> table = {{
        {"captureArea", "Capture area", HotKeyBinding(19, commandShift)},
        {"captureFullscreen", "Capture fullscreen", HotKeyBinding(18, commandShift)},
        {"captureWindow", "Capture active window", HotKeyBinding(23, controlShiftCommand)},
        {"captureScrolling", "Capture scrolling page", HotKeyBinding(19, controlShiftCommand)},
        {"captureRepeat", "Repeat last area", HotKeyBinding(22, controlShiftCommand)},
        {"captureDelayed", "Delayed capture", std::nullopt},
        {"recogniseText", "Recognise text (OCR)", HotKeyBinding(31, commandShift)},
        {"showApp", "Show Kestrapix", std::nullopt},
    }};
    return table;
}

} // namespace

std::string_view rawValue(HotKeyID id) {
    return rows()[static_cast<std::size_t>(id)].raw;
}

std::optional<HotKeyID> fromRawValue(std::string_view raw) {
    return caseNamed<HotKeyID>(raw, &rawValue);
}

QString label(HotKeyID id) {
    return QString::fromUtf8(rows()[static_cast<std::size_t>(id)].label);
}

std::optional<HotKeyBinding> defaultBinding(HotKeyID id) {
    return rows()[static_cast<std::size_t>(id)].binding;
}

std::optional<HotKeyID> fromRegistrationID(std::uint32_t registrationID) {
    // Numbers start at 1, so 1 is captureArea and 8 is showApp; 0 would wrap round in the
    // subtraction below.
    if (registrationID == 0 || registrationID > allCases<HotKeyID>.size()) return std::nullopt;
    return allCases<HotKeyID>[registrationID - 1];
}

} // namespace kp::HotKeyIDs
