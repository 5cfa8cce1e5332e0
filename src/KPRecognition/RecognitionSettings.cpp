/*
 * Copies the two recognition settings into a plain struct, a snapshot that later store changes
 * don't reach.
 */
#include "KPRecognition/RecognitionSettings.h"

#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

namespace kp {

RecognitionSettings RecognitionSettings::read(const SettingsStore& settings) {
    return {settings[Settings::primaryOCRLanguage].toStdString(), settings[Settings::ocrRemoveLineBreaks]};
}

} // namespace kp
