#include "Kestrapix/AppEnvironment.h"

#include "KPExport/InterruptedSaves.h"
#include "KPPersistence/SettingKeys.h"

#include <cstdio>

namespace kp {

void AppEnvironment::finishInterruptedSaves() {
    const SettingsStore& s = *settings_;
    const InterruptedSaves finished =
        Exporter::finishInterruptedSaves(std::filesystem::path(s.screenshotFolder().toStdString()),
                                         s[Settings::filenameTemplate].toStdString());
    for (const auto& [leftover, named] : finished.recovered)
        std::fprintf(stderr, "Kestrapix: the capture of an interrupted save is kept as %s.\n", named.c_str());
    for (const auto& [leftover, error] : finished.failed)
        std::fprintf(stderr, "Kestrapix: %s, left by an interrupted save, could not be tidied away (%s).\n",
                     leftover.c_str(), error.message().c_str());
}

} // namespace kp
