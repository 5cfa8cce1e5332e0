#pragma once
// The desktop entry that starts Kestrapix when the user logs in: $XDG_CONFIG_HOME/autostart/
// dev.kestrapix.Kestrapix.desktop, read by every desktop that follows the XDG autostart rules.

#include <QString>

#include <expected>

namespace kp::AutostartEntry {

// Where the entry lives ($XDG_CONFIG_HOME defaulting to ~/.config).
[[nodiscard]] QString filePath();

// The entry's text for a program; the path is quoted so that no character in it is read as a field
// code, a separator or an escape.
[[nodiscard]] QString contents(const QString& program);

// Writes the entry atomically, creating the folder when missing; the text says what failed.
std::expected<void, QString> install(const QString& program);
// Removes the entry; a missing entry is no failure.
std::expected<void, QString> remove();

} // namespace kp::AutostartEntry
