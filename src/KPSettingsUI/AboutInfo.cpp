/*
 * Collects the running program's identity and turns it into text. current() fills in the fields,
 * versionText() renders the version line, and diagnosticsSummary() puts that line on top of system
 * details, which it reads from QSysInfo at the time of the call.
 */
#include "KPSettingsUI/AboutInfo.h"

#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPlatform/ApplicationIdentity.h"

#include <QCoreApplication>
#include <QStringList>
#include <QSysInfo>

namespace kp {

AboutInfo AboutInfo::current() {
    AboutInfo info;
    info.version = QCoreApplication::applicationVersion();
    // The length is passed along with the data, so the conversion does not depend on a terminating
    // zero.
    info.applicationID =
        QString::fromLatin1(applicationIdentifier.data(), qsizetype(applicationIdentifier.size()));
    info.path = ApplicationIdentity::applicationPath();
    return info;
}

QString AboutInfo::versionText() const {
    // current() leaves build empty, so its result reads "(build 0)" until a caller fills the field
    // in.
    return QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("0.0") : version) +
           QStringLiteral(" (build ") + (build.isEmpty() ? QStringLiteral("0") : build) + u')';
}

QString AboutInfo::diagnosticsSummary() const {
    const QString product = QSysInfo::prettyProductName();
    // Qt reports the kernel type in lower case; "linux" is capitalised for display, other names
    // stay as given.
    QString system = QSysInfo::kernelType() == QLatin1String("linux") ? QStringLiteral("Linux ")
                                                                      : QSysInfo::kernelType() + u' ';
    system += QSysInfo::kernelVersion();
    if (!product.isEmpty()) system += QStringLiteral(" (") + product + u')';
    return QStringList{QStringLiteral("Kestrapix ") + versionText(), system,
                       QSysInfo::currentCpuArchitecture(),
                       QStringLiteral("Application ID: ") +
                           (applicationID.isEmpty() ? QStringLiteral("unknown") : applicationID),
                       QStringLiteral("Path: ") + path}
        .join(u'\n');
}

} // namespace kp
