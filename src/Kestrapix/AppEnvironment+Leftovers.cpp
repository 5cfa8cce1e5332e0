/*
 * Has the exporter finish any save that was cut short, using the current screenshot folder and
 * filename template, and logs what came of each leftover.
 */
#include "Kestrapix/AppEnvironment.h"

#include "KPExport/InterruptedSaves.h"
#include "KPLog/Log.h"
#include "KPPersistence/SettingKeys.h"

namespace kp {

void AppEnvironment::finishInterruptedSaves() {
    const SettingsStore& s = *settings_;
    const InterruptedSaves finished =
        Exporter::finishInterruptedSaves(std::filesystem::path(s.screenshotFolder().toStdString()),
                                         s[Settings::filenameTemplate].toStdString());
    for (const auto& [leftover, named] : finished.recovered)
        qCInfo(kpApp, "the capture of an interrupted save is kept as %s.", named.c_str());
    // A failure only leaves a warning in the log, and the loop goes on to the next leftover.
    for (const auto& [leftover, error] : finished.failed)
        qCWarning(kpApp, "%s, left by an interrupted save, could not be tidied away (%s).", leftover.c_str(),
                  error.message().c_str());
}

} // namespace kp
