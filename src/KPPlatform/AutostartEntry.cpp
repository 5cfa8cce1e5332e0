#include "KPPlatform/AutostartEntry.h"

#include "KPPersistence/ApplicationIdentifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kp::AutostartEntry {

namespace {

// One argument of an Exec key: in double quotes, with the characters the quoting reserves escaped, then
// the string escapes of the key's value, and field codes kept literal.
QString quotedArgument(const QString& argument) {
    QString quoted;
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

QString filePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/") +
                                 QString::fromLatin1(applicationIdentifier.data()) +
                                 QStringLiteral(".desktop"));
}

QString contents(const QString& program) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kestrapix\n"
                          "Comment=Screenshots, measurement and text recognition\n"
                          "Exec=") +
           quotedArgument(program) +
           QStringLiteral("\n"
                          "Icon=") +
           QString::fromLatin1(applicationIdentifier.data()) +
           QStringLiteral("\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

std::expected<void, QString> install(const QString& program) {
    // A line break would end the key early and let the rest of the path become keys of its own.
    if (program.isEmpty() || program.contains(u'\n') || program.contains(u'\r'))
        return std::unexpected(QStringLiteral("The program's path cannot be written into a login item."));
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::unexpected(QStringLiteral("Could not create the folder ") +
                               QFileInfo(path).absolutePath() + u'.');
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return std::unexpected(file.errorString());
    file.write(contents(program).toUtf8());
    if (!file.commit()) return std::unexpected(file.errorString());
    return {};
}

std::expected<void, QString> remove() {
    QFile file(filePath());
    if (!file.exists() || file.remove()) return {};
    return std::unexpected(file.errorString());
}

} // namespace kp::AutostartEntry
