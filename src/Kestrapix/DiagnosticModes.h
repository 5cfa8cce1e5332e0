#pragma once
// The two command-line diagnostics: they run in place of the application, with no tray icon, window or
// hot key, print their report, write its file and end with status 0.

#include <QString>
#include <QStringList>

#include <optional>

namespace kp {

enum class DiagnosticMode { diagnose, scrollProbe };

namespace DiagnosticModes {

// By the exact arguments, anywhere on the line; "--diagnose" wins over "--scroll-probe".
[[nodiscard]] std::optional<DiagnosticMode> select(const QStringList& arguments);
// Runs the mode to its end; the process's exit status.
int run(DiagnosticMode mode, int argc, char** argv);

} // namespace DiagnosticModes
} // namespace kp
