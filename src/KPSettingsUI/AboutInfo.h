#pragma once
// What the About pane says about the running program.

#include <QIcon>
#include <QString>

namespace kp {

struct AboutInfo {
    QString version;       // "0.1.0"; empty when unknown
    QString build;         // "27"; empty when unknown
    QString applicationID; // empty when unknown
    QString path;          // the executable (or the AppImage) on disk
    QIcon icon;            // none: the pane shows no icon

    // The application's version, identifier and path; no build number, no icon.
    static AboutInfo current();

    // "Version 0.1.0 (build 27)", with "0.0" and "0" for what is unknown.
    [[nodiscard]] QString versionText() const;
    // Five lines for a bug report: name and version, the system, the processor architecture, the
    // identifier and the path.
    [[nodiscard]] QString diagnosticsSummary() const;
};

} // namespace kp
