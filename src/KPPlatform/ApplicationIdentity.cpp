#include "KPPlatform/ApplicationIdentity.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace kp::ApplicationIdentity {

QString applicationPath() {
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty()) return appImage;
    const QString executable = QCoreApplication::applicationFilePath();
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    return canonical.isEmpty() ? executable : canonical;
}

QIcon applicationIcon() {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // Read as PNG outright: left to find the format itself, the reader first loads every image format
        // plugin there is to ask each one, which costs more at start-up than the rest of the icon.
        QImageReader reader(
            QStringLiteral(":/kestrapix/icons/%1x%1/apps/dev.kestrapix.Kestrapix.png").arg(side),
            QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QString buildVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("?") : version;
}

} // namespace kp::ApplicationIdentity
