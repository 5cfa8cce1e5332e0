#pragma once
// The program's name, version and purpose, a diagnostics summary for the clipboard and the way to the
// screenshots folder.

#include "KPPersistence/SettingsStore.h"
#include "KPSettingsUI/AboutInfo.h"

#include <QUrl>
#include <QWidget>

#include <functional>

namespace kp {

class AboutPane final : public QWidget {
    Q_OBJECT

public:
    AboutPane(const SettingsStore& settings, AboutInfo info, QWidget* parent = nullptr);

    // Shows a folder in the file manager; the result is not looked at.
    std::function<void(const QUrl&)> openFolder;

    void copyDiagnostics();
    void openScreenshotsFolder();

private:
    const SettingsStore& settings_;
    AboutInfo info_;
};

} // namespace kp
