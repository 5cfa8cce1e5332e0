/*
 * Exercises a SettingsStore together with the DefaultsStore beneath it: what counts as customised,
 * how values of the wrong form fall back, when changes are counted and signalled, and what a reset
 * leaves behind. Tests put raw values in through defaults and read them typed through settings, or
 * write typed and inspect the raw side. Part of the change reporting arrives through the event
 * loop, so tests wait or settle before they rely on a count. The last fixture adds a Pictures
 * folder for the screenshot folder's fallback.
 */
#include "PersistenceTestSupport.h"

#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace kp {
namespace {

using test::PersistenceTest;

class SettingsStoreTest : public PersistenceTest {
protected:
    // Must stay declared before settings, which is built from it: members are initialised in
    // declaration order, so the other way round settings would receive a pointer that is not
    // constructed yet.
    std::shared_ptr<DefaultsStore> defaults = openDefaults();
    SettingsStore settings{defaults};
};

TEST_F(SettingsStoreTest, AWrittenDefaultCountsAsCustomisedAndReadsTheSame) {
    EXPECT_FALSE(settings.isCustomised(Settings::showPixelGrid));
    EXPECT_TRUE(settings[Settings::showPixelGrid]);
    // True is the default too, so the value read cannot show the difference; only the presence of
    // a stored entry does.
    settings.setValue(Settings::showPixelGrid, true);
    EXPECT_TRUE(settings.isCustomised(Settings::showPixelGrid));
    EXPECT_TRUE(settings[Settings::showPixelGrid]);
    EXPECT_EQ(defaults->object("showPixelGrid"), DefaultsValue(true));

    // A reset has to remove the entry. Writing the default back would leave the key customised, as
    // the lines above show.
    settings.reset(Settings::showPixelGrid);
    EXPECT_FALSE(settings.isCustomised(Settings::showPixelGrid));
}

TEST_F(SettingsStoreTest, StoredObjectsDecodeOnlyInTheirOwnForm) {
    // Each case stores a raw object under a key and reads it through the typed key.
    defaults->setObject("downscaleRetina", "true");
    // Numbers pass between the two numeric forms: the integer 1 reads as 1.0, and 15000.0 as
    // 15000. Text is not parsed, so "4" gives the default 2 and "true" gives false.
    defaults->setObject("jpegQuality", 1);
    defaults->setObject("scrollingSpeed", "4");
    defaults->setObject("scrollingMaxHeight", 15000.0);
    // The fraction is cut off towards zero: -2.9 reads as -2, where rounding down would give -3.
    defaults->setObject("delayedCaptureSeconds", -2.9);
    // A number, but far beyond the range of a 64-bit integer, so it counts as unusable and the
    // default 1 is read.
    defaults->setObject("schemaVersion", 1e300);
    defaults->setObject("captureCursor", "Include");
    defaults->setObject("confirmationStyle", 1);
    defaults->setObject("saveFormat", "PNG");
    defaults->setObject("primaryOCRLanguage", false);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(settings[Settings::downscaleRetina]);
    EXPECT_EQ(settings[Settings::jpegQuality], 1.0);
    EXPECT_EQ(settings[Settings::scrollingSpeed], 2);
    EXPECT_EQ(settings[Settings::scrollingMaxHeight], 15000);
    EXPECT_EQ(settings[Settings::delayedCaptureSeconds], -2);
    EXPECT_EQ(settings[Settings::schemaVersion], 1);
    EXPECT_EQ(settings[Settings::cursor], CursorSetting::exclude);
    EXPECT_EQ(settings[Settings::confirmation], ConfirmationStyle::menuBar);
    EXPECT_EQ(settings[Settings::saveFormat], SaveFormatSetting::automatic);
    EXPECT_EQ(settings[Settings::primaryOCRLanguage], "en-US");
    EXPECT_FALSE(settings[Settings::downscaleRetina]); // a second read says nothing more
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Ten values were stored and three of them decode: 1, 15000.0 and -2.9. The other seven are
    // reported on one line each; a second report for downscaleRetina would make it eight.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 7) << said;
    EXPECT_NE(said.find("\"captureCursor\""), std::string::npos);

    // Nothing was overwritten by reading.
    EXPECT_EQ(defaults->object("saveFormat"), DefaultsValue("PNG"));
    // A failed read leaves nothing behind that blocks the key: once the stored text matches a raw
    // value exactly, it decodes.
    defaults->setObject("saveFormat", "png");
    defaults->setObject("captureCursor", "include");
    EXPECT_EQ(settings[Settings::saveFormat], SaveFormatSetting::png);
    EXPECT_EQ(settings[Settings::cursor], CursorSetting::include);
}

TEST_F(SettingsStoreTest, AWriteCountsOnceAtOnceAndOnceWhenTheChangeIsSignalled) {
    test::SignalRecorder<QString> changes(&settings, &SettingsStore::settingChanged);
    settings.setValue(Settings::scrollingSpeed, std::int64_t{5});
    // The write raises the revision twice, from 0 to 1 within setValue and from 1 to 2 later from
    // the event loop, which is why the second step is waited for. The signal still goes out once.
    EXPECT_EQ(settings.revision(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0), "scrollingSpeed");
    ASSERT_TRUE(waitUntil([&] { return settings.revision() == 2; }));

    // Writing what is stored notifies nobody.
    settle();
    // Attached only after the first write has settled, so it can record nothing but what the
    // identical second write causes.
    test::SignalRecorder<std::int64_t> revisions(&settings, &SettingsStore::revisionChanged);
    settings.setValue(Settings::scrollingSpeed, std::int64_t{5});
    settle();
    EXPECT_EQ(settings.revision(), 2);
    EXPECT_EQ(revisions.count(), 0);
    EXPECT_EQ(changes.count(), 1);

    // A reset counts even when nothing was stored.
    settings.reset(Settings::escapeSaves);
    EXPECT_EQ(settings.revision(), 3);
}

TEST_F(SettingsStoreTest, AStoreTornDownHearsNoMoreChanges) {
    auto shortLived = std::make_unique<SettingsStore>(defaults);
    shortLived->setValue(Settings::escapeCopies, true);
    // This is the reset of unique_ptr, which destroys the store, not SettingsStore::reset.
    shortLived.reset(); // its queued count is still pending
    settings.setValue(Settings::escapeCopies, false);
    // Runs whatever is still queued. A count that outlived its store would be delivered to a
    // destroyed object here.
    settle();
    EXPECT_FALSE(settings[Settings::escapeCopies]);
}

TEST_F(SettingsStoreTest, AChangeByAnotherStoreOverTheSameFileIsSeen) {
    // Built on a DefaultsStore of its own, not the shared one, so the change has to travel through
    // the file to reach settings.
    SettingsStore elsewhere(std::make_shared<DefaultsStore>());
    test::SignalRecorder<QString> changes(&settings, &SettingsStore::settingChanged);
    elsewhere.setValue(Settings::afterCapture, AfterCapture::copyOnly);
    ASSERT_TRUE(waitUntil([&] { return settings[Settings::afterCapture] == AfterCapture::copyOnly; }));
    // The value and the count are waited for separately, so the test does not depend on which of
    // them arrives first.
    EXPECT_TRUE(waitUntil([&] { return settings.revision() >= 1; }));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0), "afterCapture");
}

TEST_F(SettingsStoreTest, ResetAllKeepsOnlyThePermissionMarkers) {
    // Unlike the reset of a single key, which counts even when nothing was stored, this leaves the
    // revision alone while there is no domain.
    settings.resetAll();
    EXPECT_EQ(settings.revision(), 0); // no domain yet: nothing to do

    defaults->setObject(SettingsStore::promptedMarkerKey, true);
    defaults->setObject(SettingsStore::grantedBuildMarkerKey, "0.1.0");
    defaults->setObject("hotkeyBindings", R"({"captureArea":{"keyCode":19,"modifiers":768}})");
    defaults->setObject("hotkeyDefaultsRevision", 3);
    // An entry that no typed key describes. It has to go as well, which shows that resetAll clears
    // the domain itself and not a list of known settings.
    defaults->setObject("somethingElse", DefaultsValue::array({1}));
    settings.setValue(Settings::saveFormat, SaveFormatSetting::jpeg);
    // Read straight after the write, with nothing waiting or settling before the comparison, so
    // the difference of one belongs to resetAll alone.
    const auto before = settings.revision();

    settings.resetAll();
    EXPECT_EQ(settings.revision(), before + 1);
    EXPECT_EQ(defaults->persistentDomain(defaults->domainName()),
              DefaultsValue::object({{"permissions.screenRecording.didPrompt", true},
                                     {"permissions.screenRecording.grantedForBuild", "0.1.0"}}));
    EXPECT_EQ(settings[Settings::saveFormat], SaveFormatSetting::automatic);
    // A fresh DefaultsStore shows that the removal reached the file and not just the memory of the
    // shared store.
    EXPECT_EQ(DefaultsStore().object("hotkeyBindings"), std::nullopt);
}

TEST_F(SettingsStoreTest, AWrongTypedValueInTheFileFallsBackForThatKeyAlone) {
    // The outer object maps a domain name to its settings. Text cannot serve as a boolean nor an
    // array as an integer, so only saveFormat is usable.
    writeSettingsFile(
        R"({"dev.kestrapix.Kestrapix": {"showPixelGrid": "yes", "saveFormat": "png", "scrollingSpeed": [4]}})");
    SettingsStore store(std::make_shared<DefaultsStore>());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(store[Settings::showPixelGrid]);
    EXPECT_EQ(store[Settings::scrollingSpeed], 2);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store[Settings::saveFormat], SaveFormatSetting::png);
    EXPECT_TRUE(QFileInfo::exists(settingsPath())); // readable, so not moved aside
}

class ScreenshotFolderTest : public SettingsStoreTest {
protected:
    // QStandardPaths takes the Pictures folder from user-dirs.dirs in the configuration folder, so
    // this file decides where the fallback lies, whatever the home folder of the user running the
    // test. The file is closed, and its bytes written out, when dirs goes out of scope.
    void SetUp() override {
        SettingsStoreTest::SetUp();
        // The Pictures folder as the desktop names it, inside the test's own folder.
        QFile dirs(configHome() + "/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(configHome()) + "/Pics\"\n");
    }
};

TEST_F(ScreenshotFolderTest, FallsBackToPicturesScreenshotsWithoutCreatingIt) {
    const QString fallback =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Screenshots";
    // Stops the test if the lookup did not pick up the file from SetUp, since the later checks
    // would then look at some other Pictures folder.
    ASSERT_EQ(fallback, configHome() + "/Pics/Screenshots");
    EXPECT_EQ(settings.screenshotFolder(), fallback);
    EXPECT_FALSE(QFileInfo::exists(fallback));

    const QString chosen = configHome() + "/Chosen";
    ASSERT_TRUE(QDir().mkpath(chosen));
    // The trailing slash is dropped on the way in; the stored text and the folder read back both
    // lack it.
    settings.setValue(Settings::screenshotFolder, Settings::Folder(chosen + "/"));
    EXPECT_EQ(defaults->object("screenshotFolder"), DefaultsValue(chosen.toStdString()));
    EXPECT_EQ(settings.screenshotFolder(), chosen);

    // A folder that is gone reads as none; what is stored stays, and is no unusable setting: a save makes
    // the folder again.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    EXPECT_EQ(settings[Settings::screenshotFolder], std::nullopt);
    EXPECT_EQ(settings.screenshotFolder(), fallback);
    // The stored path stays reachable here even while the typed read gives none and
    // screenshotFolder() gives the fallback.
    EXPECT_EQ(settings.chosenScreenshotFolder(), chosen);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(defaults->object("screenshotFolder"), DefaultsValue(chosen.toStdString()));

    // A path that names no folder at all is.
    ::testing::internal::CaptureStderr();
    defaults->setObject("screenshotFolder", "relative/folder");
    EXPECT_EQ(settings[Settings::screenshotFolder], std::nullopt);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("\"screenshotFolder\" cannot be used"), std::string::npos) << said;

    // Choosing no folder stores the empty text: customised, yet no folder.
    settings.setValue(Settings::screenshotFolder, Settings::Folder());
    EXPECT_TRUE(settings.isCustomised(Settings::screenshotFolder));
    EXPECT_EQ(settings[Settings::screenshotFolder], std::nullopt);
    EXPECT_EQ(settings.screenshotFolder(), fallback);
    EXPECT_FALSE(QFileInfo::exists(fallback));
}

} // namespace
} // namespace kp
