/*
 * Splits Qt's log stream by category name: what starts with "kp." goes to standard error and in
 * part to syslog, the rest to the handler kept in previous.
 */
#include "KPLog/Log.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>

#include <syslog.h>

namespace kp {

Q_LOGGING_CATEGORY(kpApp, "kp.app")
Q_LOGGING_CATEGORY(kpCapture, "kp.capture")
Q_LOGGING_CATEGORY(kpStitch, "kp.stitch")
Q_LOGGING_CATEGORY(kpHotKeys, "kp.hotkeys")
Q_LOGGING_CATEGORY(kpSettings, "kp.settings")

namespace {

QtMessageHandler previous = nullptr;

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!context.category || std::strncmp(context.category, "kp.", 3) != 0) {
        if (previous) previous(type, context, message);
        return;
    }
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "Kestrapix: %s\n", text.constData());
    // Stays -1 for debug messages, which stop at standard error; real syslog priorities start at
    // 0.
    int priority = -1;
    switch (type) {
    case QtDebugMsg:
        break;
    case QtInfoMsg:
        priority = LOG_NOTICE;
        break;
    case QtWarningMsg:
        priority = LOG_WARNING;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        priority = LOG_ERR;
        break;
    }
    if (priority >= 0) syslog(priority, "%s", text.constData());
}

} // namespace

void installLogHandler() {
    static bool installed = false;
    // A second installation would store handle() as its own previous, and the next message of
    // another category would recurse without end.
    if (installed) return;
    installed = true;
    openlog("Kestrapix", LOG_PID, LOG_USER);
    previous = qInstallMessageHandler(handle);
}

} // namespace kp
