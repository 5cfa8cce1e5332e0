/*
 * Declares the typed constants that callers hand to SettingsStore to read, write or reset one
 * setting each. A read looks up the stored name and decodes what it finds; when nothing is stored,
 * or it cannot be decoded, the default given here comes back and nothing is written. Changing a
 * default therefore changes what users who never stored that setting get, while changing a stored
 * name leaves their old value unread.
 */
#pragma once

#include "KPPersistence/SettingEnumerations.h"
#include "KPPersistence/SettingKey.h"

#include <QString>

#include <cstdint>
#include <optional>

// The user's settings: one key each, with its stored name and default. Two are stored under a name other
// than the member's own: `cursor` ("captureCursor") and `confirmation` ("confirmationStyle").
namespace kp::Settings {

using Folder = std::optional<QString>;
using Integer = std::int64_t;

// Read through SettingsStore::screenshotFolder(), which falls back when no usable folder is stored.
inline const SettingKey<Folder> screenshotFolder = SettingKey<Folder>::folder("screenshotFolder");
inline const SettingKey<SaveFormatSetting> saveFormat{"saveFormat", SaveFormatSetting::automatic};
inline const SettingKey<double> jpegQuality{"jpegQuality", 0.9};
inline const SettingKey<bool> downscaleRetina{"downscaleRetina", false};
inline const SettingKey<AfterCapture> afterCapture{"afterCapture", AfterCapture::editor};
// The same text as the exporter's default template.
inline const SettingKey<QString> filenameTemplate{"filenameTemplate", QStringLiteral("SCR-%Y%m%d-%H%M%S")};
inline const SettingKey<WindowBackground> windowBackground{"windowBackground", WindowBackground::trimShadow};
// Kept as text in #RRGGBB form: red C4 (196), green C6 (198), blue C8 (200), a light grey.
inline const SettingKey<QString> windowBackgroundColor{"windowBackgroundColor", QStringLiteral("#C4C6C8")};
inline const SettingKey<bool> includeWindowShadow{"includeWindowShadow", false};
// Storing this only writes the flag; the login item itself is written by AutostartEntry::install
// and deleted by AutostartEntry::remove.
inline const SettingKey<bool> launchAtLogin{"launchAtLogin", false};
inline const SettingKey<CursorSetting> cursor{"captureCursor", CursorSetting::exclude};
inline const SettingKey<Integer> delayedCaptureSeconds{"delayedCaptureSeconds", 3};
inline const SettingKey<DefaultZoom> defaultZoom{"defaultZoom", DefaultZoom::fit};
inline const SettingKey<bool> editorAlwaysOnTop{"editorAlwaysOnTop", false};
inline const SettingKey<bool> showPixelGrid{"showPixelGrid", true};
inline const SettingKey<bool> escapeCopies{"escapeCopies", false};
inline const SettingKey<bool> escapeSaves{"escapeSaves", false};
inline const SettingKey<QString> primaryOCRLanguage{"primaryOCRLanguage", QStringLiteral("en-US")};
inline const SettingKey<bool> ocrRemoveLineBreaks{"ocrRemoveLineBreaks", false};
// Stored as "hideMenuBarIcon", which is also the name settingChanged reports.
inline const SettingKey<bool> hideTrayIcon{"hideMenuBarIcon", false};
inline const SettingKey<bool> showRecognisedText{"showRecognisedText", true};
// Stored as "dockIconMode", which is also the name settingChanged reports.
inline const SettingKey<TaskbarEntryMode> taskbarEntryMode{"dockIconMode", TaskbarEntryMode::automatic};
inline const SettingKey<ConfirmationStyle> confirmation{"confirmationStyle", ConfirmationStyle::menuBar};
inline const SettingKey<bool> urlSchemeEnabled{"urlSchemeEnabled", false};
inline const SettingKey<Integer> scrollingMaxHeight{"scrollingMaxHeight", 20000};
inline const SettingKey<Integer> scrollingSpeed{"scrollingSpeed", 2};
inline const SettingKey<bool> reverseScrollDirection{"reverseScrollDirection", false};
// SettingsStore::resetAll removes this key with the others, after which it reads as 1 again.
inline const SettingKey<Integer> schemaVersion{"schemaVersion", 1};

} // namespace kp::Settings
