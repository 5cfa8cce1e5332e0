#pragma once
// The program's logging categories. What they say goes to standard error, for whoever started the
// program, and to the system log, for a tray application nobody watches: installLogHandler() routes
// them so. Qt's own categories keep Qt's handling.
//
//   qCWarning(kpSettings) << "the settings file cannot be read";
//   QT_LOGGING_RULES="kp.capture.info=false" silences a category's notices.

#include <QLoggingCategory>

namespace kp {

Q_DECLARE_LOGGING_CATEGORY(kpApp)      // "kp.app": start-up, single instance, leftovers, notices
Q_DECLARE_LOGGING_CATEGORY(kpCapture)  // "kp.capture": screen reads and scrolling captures
Q_DECLARE_LOGGING_CATEGORY(kpStitch)   // "kp.stitch": stitching frames into a page
Q_DECLARE_LOGGING_CATEGORY(kpHotKeys)  // "kp.hotkeys": global key bindings
Q_DECLARE_LOGGING_CATEGORY(kpSettings) // "kp.settings": the settings and defaults files

// Writes the kp.* categories as "Kestrapix: <message>" lines on standard error and, from notices up, to
// the system log; everything else goes to the handler that was installed before. Call once, early.
void installLogHandler();

} // namespace kp
