// No geometry headers here: see KPRecognition/RecognitionSettings.h.
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"
#include "KPRecognition/RecognitionSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kp;

// The store opens on a path in a fresh temporary folder, so the first read shows the defaults:
// en-US, with line breaks kept.
TEST(RecognitionSettings, ReadsThePrimaryLanguageAndTheLineBreakOption) {
    QTemporaryDir folder;
    SettingsStore settings(std::make_shared<DefaultsStore>(folder.filePath("defaults.json")));
    auto read = RecognitionSettings::read(settings);
    EXPECT_EQ(read.primaryLanguage, "en-US");
    EXPECT_FALSE(read.removeLineBreaks);

    settings.setValue(Settings::primaryOCRLanguage, QStringLiteral("fr-FR"));
    settings.setValue(Settings::ocrRemoveLineBreaks, true);
    // Reading again through the same store must show both new values, with no reload and no new
    // store in between.
    read = RecognitionSettings::read(settings);
    EXPECT_EQ(read.primaryLanguage, "fr-FR");
    EXPECT_TRUE(read.removeLineBreaks);
}
