#pragma once

#include "KPBase/EnumCases.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace kp {

// The enumerations that serve as setting values. Each is stored as its case's raw value, the case name as
// text; `allCases` lists the cases in declaration order, `id` is the raw value and `label` what a picker
// shows.

// The file format of saved captures; passed case by case to the exporter.
enum class SaveFormatSetting { automatic, png, jpeg };
// Background of window captures.
enum class WindowBackground { wallpaper, transparent, solid, trimShadow };
// When the application shows a taskbar entry.
enum class TaskbarEntryMode { automatic, always, never };
// What follows a finished capture.
enum class AfterCapture { editor, copyAndSave, copyOnly, saveOnly };
// Whether captures show the pointer.
enum class CursorSetting { exclude, include };
// How a finished capture is confirmed.
enum class ConfirmationStyle { menuBar, none };
// The editor's starting zoom.
enum class DefaultZoom { fit, actualSize };

template <typename E> struct EnumerationCase {
    E value;
    std::string_view rawValue;
    std::string_view label; // UTF-8
};

template <typename E> struct SettingEnumeration;

template <> struct SettingEnumeration<SaveFormatSetting> {
    static constexpr std::array<EnumerationCase<SaveFormatSetting>, 3> cases{{
        {SaveFormatSetting::automatic, "auto", "Automatic (PNG or JPEG)"},
        {SaveFormatSetting::png, "png", "PNG"},
        {SaveFormatSetting::jpeg, "jpeg", "JPEG"},
    }};
};

template <> struct SettingEnumeration<WindowBackground> {
    static constexpr std::array<EnumerationCase<WindowBackground>, 4> cases{{
        {WindowBackground::wallpaper, "wallpaper", "Desktop wallpaper"},
        {WindowBackground::transparent, "transparent", "Transparent"},
        {WindowBackground::solid, "solid", "Solid colour"},
        {WindowBackground::trimShadow, "trimShadow", "Trim the shadow"},
    }};
};

template <> struct SettingEnumeration<TaskbarEntryMode> {
    static constexpr std::array<EnumerationCase<TaskbarEntryMode>, 3> cases{{
        {TaskbarEntryMode::automatic, "automatic", "Only while a window is open"},
        {TaskbarEntryMode::always, "always", "Always"},
        {TaskbarEntryMode::never, "never", "Never"},
    }};
};

template <> struct SettingEnumeration<AfterCapture> {
    static constexpr std::array<EnumerationCase<AfterCapture>, 4> cases{{
        {AfterCapture::editor, "editor", "Open the editor"},
        {AfterCapture::copyAndSave, "copyAndSave", "Copy and save, no editor"},
        {AfterCapture::copyOnly, "copyOnly", "Copy to the clipboard only"},
        {AfterCapture::saveOnly, "saveOnly", "Save to the folder only"},
    }};
};

template <> struct SettingEnumeration<CursorSetting> {
    static constexpr std::array<EnumerationCase<CursorSetting>, 2> cases{{
        {CursorSetting::exclude, "exclude", "Hide the pointer"},
        {CursorSetting::include, "include", "Include the pointer"},
    }};
};

template <> struct SettingEnumeration<ConfirmationStyle> {
    static constexpr std::array<EnumerationCase<ConfirmationStyle>, 2> cases{{
        {ConfirmationStyle::menuBar, "menuBar", "Flash the tray icon"},
        {ConfirmationStyle::none, "none", "No confirmation"},
    }};
};

template <> struct SettingEnumeration<DefaultZoom> {
    static constexpr std::array<EnumerationCase<DefaultZoom>, 2> cases{{
        {DefaultZoom::fit, "fit", "Fit the window"},
        {DefaultZoom::actualSize, "actualSize", "Actual size (100%)"},
    }};
};

template <typename E>
concept SettingEnumerationType = std::is_enum_v<E> && requires {
    SettingEnumeration<E>::cases;
};

// Setting enumerations list their cases through the shared case list, in the order of their table.
template <SettingEnumerationType E> struct EnumCases<E> {
    static constexpr auto all = [] {
        constexpr auto& cases = SettingEnumeration<E>::cases;
        std::array<E, cases.size()> values{};
        for (std::size_t i = 0; i < cases.size(); ++i)
            values[i] = cases[i].value;
        return values;
    }();
};

template <SettingEnumerationType E> constexpr std::string_view rawValue(E value) {
    for (const auto& entry : SettingEnumeration<E>::cases) {
        if (entry.value == value) return entry.rawValue;
    }
    return {};
}

template <SettingEnumerationType E> constexpr std::string_view id(E value) {
    return rawValue(value);
}

template <SettingEnumerationType E> QString label(E value) {
    for (const auto& entry : SettingEnumeration<E>::cases) {
        if (entry.value == value) return QString::fromUtf8(entry.label.data(), qsizetype(entry.label.size()));
    }
    return {};
}

// The one-line explanation shown under the format picker.
[[nodiscard]] QString formatDetail(SaveFormatSetting format);

[[nodiscard]] constexpr bool opensEditor(AfterCapture action) {
    return action == AfterCapture::editor;
}
[[nodiscard]] constexpr bool copies(AfterCapture action) {
    return action == AfterCapture::copyAndSave || action == AfterCapture::copyOnly;
}
[[nodiscard]] constexpr bool saves(AfterCapture action) {
    return action == AfterCapture::copyAndSave || action == AfterCapture::saveOnly;
}

} // namespace kp
