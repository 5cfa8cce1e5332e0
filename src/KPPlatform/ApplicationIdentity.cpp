#include "KPPlatform/ApplicationIdentity.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kp::ApplicationIdentity {

QString bundlePath() {
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty()) return appImage;
    const QString executable = QCoreApplication::applicationFilePath();
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    return canonical.isEmpty() ? executable : canonical;
}

QString buildVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("?") : version;
}

} // namespace kp::ApplicationIdentity
