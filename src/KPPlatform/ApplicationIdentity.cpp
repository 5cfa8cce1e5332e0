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

QIcon applicationIcon() {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        icon.addFile(QStringLiteral(":/kestrapix/icons/%1x%1/apps/dev.kestrapix.Kestrapix.png").arg(side),
                     QSize(side, side));
    return icon;
}

QString buildVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("?") : version;
}

} // namespace kp::ApplicationIdentity
