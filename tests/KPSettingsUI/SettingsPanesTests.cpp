// The General, Editor and Advanced panes against a real settings store: what each control shows, that a
// change is stored at once, and that a change made elsewhere shows at once.

#include "KPPersistence/SettingKeys.h"
#include "KPSettingsUI/AdvancedPane.h"
#include "KPSettingsUI/EditorPane.h"
#include "KPSettingsUI/GeneralPane.h"
#include "KPSettingsUI/HeadElidedLabel.h"
#include "KPSettingsUI/RecognitionLanguageNames.h"
#include "SettingsTesting.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

namespace kp {
namespace {

using test::pumpUntil;

// Builds the three settings panes over the fixture's store in a temporary file, finds the real
// controls by object name, drives them and reads the store back, or changes the store and reads
// the controls. A change made through the same store shows without running events; one written to
// the file by a second store shows only once events are pumped. The folder chooser and the reset
// question are replaced by callbacks, so no dialog waits for a user there, and the language names
// are checked against the application's locale and the engine's data folder. A failed lookup is
// reported by name before the null pointer goes back to the caller; it uses EXPECT because ASSERT
// cannot be used in a function that returns a value.
template <typename W> W* control(QWidget* pane, const std::string& name) {
    auto* w = pane->findChild<W*>(QString::fromStdString(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Whether a form row's field is shown, whatever the window's own visibility.
bool rowShown(QWidget* field) {
    // isVisible() would be false for every field here, since the panes in these tests are built
    // but not shown.
    return !field->isHidden();
}

// Adds nothing to the fixture but a name for the test group. Each test gets its own fixture
// object, so its own temporary folder and a store in which nothing is customised yet.
class PanesTest : public test::SettingsFixture {};

TEST_F(PanesTest, GeneralShowsTheDefaultsOfAFreshStore) {
    GeneralPane pane(*settings);
    EXPECT_EQ(control<QComboBox>(&pane, "saveFormat")->currentText(), "Automatic (PNG or JPEG)");
    // The slider counts in thousandths of the stored quality, so 900 stands for 0.9.
    EXPECT_EQ(control<QSlider>(&pane, "jpegQuality")->value(), 900);
    EXPECT_FALSE(control<QCheckBox>(&pane, "downscaleRetina")->isChecked());
    EXPECT_EQ(control<QLineEdit>(&pane, "filenameTemplate")->text(), "SCR-%Y%m%d-%H%M%S");
    EXPECT_TRUE(control<QRadioButton>(&pane, "editor")->isChecked());
    EXPECT_EQ(control<QComboBox>(&pane, "windowBackground")->currentText(), "Trim the shadow");
    // The colour belongs to the solid background only, and the default is to trim the shadow.
    EXPECT_TRUE(control<QLineEdit>(&pane, "windowBackgroundColor")->isHidden());
    EXPECT_FALSE(control<QCheckBox>(&pane, "launchAtLogin")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(&pane, "showRecognisedText")->isChecked());
    EXPECT_EQ(control<QComboBox>(&pane, "captureCursor")->currentText(), "Hide the pointer");
    // The label may show a shortened path, so the comparison takes the whole text it keeps beside
    // the shown one.
    EXPECT_EQ(control<HeadElidedLabel>(&pane, "screenshotFolder")->fullText(),
              QDir::toNativeSeparators(settings->screenshotFolder()));
}

TEST_F(PanesTest, EveryGeneralControlStoresItsChangeAtOnce) {
    GeneralPane pane(*settings);
    // activated is the signal Qt sends for a user's choice; setCurrentIndex() would not send it.
    // Sending it directly runs the pane's handler with the option's index, here 2 for JPEG.
    control<QComboBox>(&pane, "saveFormat")->activated(2);
    EXPECT_EQ(settings->value(Settings::saveFormat), SaveFormatSetting::jpeg);
    // Unlike a combo box's activated, a slider's change signal also follows setValue(), so this
    // counts as a drag: 400 / 1000 = 0.4.
    control<QSlider>(&pane, "jpegQuality")->setValue(400);
    EXPECT_DOUBLE_EQ(settings->value(Settings::jpegQuality), 0.4);
    // Qt bounds the value to the slider's minimum before anything is told of it, so 5 ends at 400
    // again and the store still reads 0.4.
    control<QSlider>(&pane, "jpegQuality")->setValue(5); // the slider's own floor
    EXPECT_DOUBLE_EQ(settings->value(Settings::jpegQuality), 0.4);
    control<QCheckBox>(&pane, "downscaleRetina")->click();
    EXPECT_TRUE(settings->value(Settings::downscaleRetina));
    control<QRadioButton>(&pane, "copyOnly")->click();
    EXPECT_EQ(settings->value(Settings::afterCapture), AfterCapture::copyOnly);
    control<QComboBox>(&pane, "windowBackground")->activated(2);
    EXPECT_EQ(settings->value(Settings::windowBackground), WindowBackground::solid);
    control<QCheckBox>(&pane, "launchAtLogin")->click();
    EXPECT_TRUE(settings->value(Settings::launchAtLogin));
    control<QComboBox>(&pane, "captureCursor")->activated(1);
    EXPECT_EQ(settings->value(Settings::cursor), CursorSetting::include);

    // Each keystroke stores the whole text, unchecked: an empty template, a colour that is none.
    auto* name = control<QLineEdit>(&pane, "filenameTemplate");
    name->setFocus();
    name->selectAll();
    // One backspace is enough, because it deletes the whole selection.
    test::backspaceAll(name, 1);
    // An empty text is a value of its own: the key stays set, and reading it gives "" rather than
    // falling back to the default template.
    EXPECT_TRUE(settings->isCustomised(Settings::filenameTemplate));
    EXPECT_EQ(settings->value(Settings::filenameTemplate), "");
    test::type(name, "shot-%H");
    EXPECT_EQ(settings->value(Settings::filenameTemplate), "shot-%H");
    auto* colour = control<QLineEdit>(&pane, "windowBackgroundColor");
    // With everything selected, the first typed character replaces the old colour and the rest are
    // appended.
    colour->selectAll();
    test::type(colour, "tomato?");
    EXPECT_EQ(settings->value(Settings::windowBackgroundColor), "tomato?");
}

TEST_F(PanesTest, FormatAndBackgroundShowTheirDependentRowsWithoutLosingValues) {
    // Stored before the pane is built and different from the default, so a slider that fell back
    // to its default would show 900 instead of 750.
    settings->setValue(Settings::jpegQuality, 0.75);
    GeneralPane pane(*settings);
    auto* quality = control<QSlider>(&pane, "jpegQuality");
    auto* caption = control<QLabel>(&pane, "formatDetail");
    // One choice of format by its index in the list, with what must follow from it. PNG hides the
    // slider, JPEG shows it, and the automatic choice shows it too, since it may also write a
    // JPEG.
    struct Case {
        int option;
        bool sliderShown;
        const char* caption;
    };
    const Case cases[] = {
        {1, false, "Lossless. Larger for photographs."},
        {2, true, "Smaller, but lossy — text edges will soften."},
        {0, true, "PNG for interfaces, JPEG for photographic content."},
    };
    for (const Case& c : cases) {
        control<QComboBox>(&pane, "saveFormat")->activated(c.option);
        EXPECT_EQ(rowShown(quality), c.sliderShown) << c.option;
        EXPECT_EQ(caption->text(), QString::fromUtf8(c.caption));
        // The value has to survive the PNG case, where the slider is hidden: 0.75 reads as 750
        // after each of the three choices.
        EXPECT_EQ(quality->value(), 750);
    }
    auto* colour = control<QLineEdit>(&pane, "windowBackgroundColor");
    control<QComboBox>(&pane, "windowBackground")->activated(2);
    EXPECT_TRUE(rowShown(colour));
    EXPECT_EQ(colour->text(), "#C4C6C8");
    // Leaving the solid background hides the colour field, but the stored colour stays for the
    // next time solid is chosen.
    control<QComboBox>(&pane, "windowBackground")->activated(1);
    EXPECT_FALSE(rowShown(colour));
    EXPECT_EQ(settings->value(Settings::windowBackgroundColor), "#C4C6C8");
}

TEST_F(PanesTest, AnOutsideChangeShowsAtOnce) {
    // All three panes watch the same store object, as they do when they sit side by side in one
    // window.
    GeneralPane general(*settings);
    EditorPane editor(*settings);
    AdvancedPane advanced(*settings);
    // Through this store (another pane) and through the file (another process).
    settings->setValue(Settings::saveFormat, SaveFormatSetting::png);
    // Checked without pumping events: a change through the shared store has to reach the pane
    // before setValue() returns.
    EXPECT_EQ(control<QComboBox>(&general, "saveFormat")->currentText(), "PNG");
    writeFromOutside(Settings::escapeSaves, true);
    // The helper deduces its value type from both the key and the value, so they must match
    // exactly; a plain 4 would be an int and would not compile. The QStringLiteral below is there
    // for the same reason.
    writeFromOutside(Settings::scrollingSpeed, std::int64_t(4));
    writeFromOutside(Settings::filenameTemplate, QStringLiteral("outside-%Y"));
    // The outside writes arrive through the file, so the control changes only while events run;
    // each wait gives up after its limit and fails the test.
    ASSERT_TRUE(pumpUntil([&] { return control<QCheckBox>(&editor, "escapeSaves")->isChecked(); }, 5000));
    ASSERT_TRUE(pumpUntil([&] { return control<QSlider>(&advanced, "scrollingSpeed")->value() == 4; }, 5000));
    ASSERT_TRUE(pumpUntil(
        [&] { return control<QLineEdit>(&general, "filenameTemplate")->text() == "outside-%Y"; }, 5000));
}

TEST_F(PanesTest, ATextNamingNoOptionShowsTheDefault) {
    // Written past the typed keys, because those could not store such values: "gif" names no
    // format, and 3 is not even a text.
    defaults->setObject("saveFormat", "gif");
    defaults->setObject("windowBackground", 3);
    GeneralPane pane(*settings);
    EXPECT_EQ(control<QComboBox>(&pane, "saveFormat")->currentText(), "Automatic (PNG or JPEG)");
    EXPECT_EQ(control<QComboBox>(&pane, "windowBackground")->currentText(), "Trim the shadow");
}

// The real chooser, titled for what it chooses, opens at the folder it is given, or at the nearest one
// that exists when it is missing; never at the working folder.
TEST_F(PanesTest, TheFolderChooserOpensAtTheScreenshotsFolder) {
    // A subfolder of the temporary folder, so it cannot be the same as the working folder that the
    // last check rules out.
    const QString there = dir.filePath("shots");
    ASSERT_TRUE(QDir().mkpath(there));
    struct Case {
        QString start, shown;
    } const cases[] = {
        {there, there},
        {there + "/not/made/yet", there},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        QString shown, title;
        // runFolderDialog() does not return while the dialog is open, so the inspection is queued
        // first and runs inside the dialog's own event loop. It notes what the dialog shows and
        // then rejects it, which is what lets the call below return.
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                    shown = dialog->directory().absolutePath();
                    title = dialog->windowTitle();
                    dialog->reject();
                }
            }
        });
        // A rejected dialog has to give no folder at all, not an empty text.
        EXPECT_EQ(GeneralPane::runFolderDialog(nullptr, c.start), std::nullopt);
        EXPECT_EQ(shown, c.shown);
        // Qt's file dialog falls back to the working folder when it has no usable start, so this
        // names the failure to rule out.
        EXPECT_NE(shown, QDir::currentPath());
        EXPECT_EQ(title, "Choose the Screenshots Folder");
    }
}

TEST_F(PanesTest, ChoosingAFolderStoresItAndCancellingKeepsTheOldOne) {
    GeneralPane pane(*settings);
    const QString chosen = dir.filePath("shots");
    ASSERT_TRUE(QDir().mkpath(chosen));
    QString startedAt;
    std::optional<QString> answer;
    // Stands in for the dialog. It captures answer by reference, so the same callback first
    // cancels, while answer is empty, and later returns the chosen folder.
    pane.folderChooser = [&](QWidget*, const QString& start) {
        startedAt = start;
        return answer;
    };
    // Taken before the first call, to show that the chooser is started at the folder in use at
    // that moment.
    const QString before = settings->screenshotFolder();
    pane.chooseFolder();
    EXPECT_EQ(startedAt, before);
    // Cancelling must not even store the old folder again: the setting stays at its default rather
    // than becoming customised.
    EXPECT_FALSE(settings->isCustomised(Settings::screenshotFolder));
    answer = chosen;
    pane.chooseFolder();
    EXPECT_EQ(settings->screenshotFolder(), chosen);
    EXPECT_EQ(control<HeadElidedLabel>(&pane, "screenshotFolder")->fullText(),
              QDir::toNativeSeparators(chosen));
    EXPECT_EQ(control<HeadElidedLabel>(&pane, "screenshotFolder")->toolTip(),
              QDir::toNativeSeparators(chosen));
}

TEST_F(PanesTest, ALongFolderIsCutAtItsBeginning) {
    HeadElidedLabel label;
    label.resize(120, 20);
    // The path is far wider than 120 pixels. The beginning is what gets cut, because the last
    // folders tell the user more; the tooltip still carries the whole path.
    label.setFullText("/home/someone/a/very/long/path/to/the/Pictures/Screenshots");
    EXPECT_TRUE(label.text().startsWith(u'…')) << label.text().toStdString();
    EXPECT_TRUE(label.text().endsWith("Screenshots"));
    EXPECT_EQ(label.toolTip(), label.fullText());
}

TEST_F(PanesTest, EditorPaneDefaultsAndIndependentToggles) {
    EditorPane pane(*settings);
    EXPECT_EQ(control<QComboBox>(&pane, "defaultZoom")->currentText(), "Fit the window");
    EXPECT_TRUE(control<QCheckBox>(&pane, "showPixelGrid")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(&pane, "editorAlwaysOnTop")->isChecked());
    // Both Escape options start off and end on together, so they are not alternatives: setting one
    // must not clear the other.
    control<QCheckBox>(&pane, "escapeCopies")->click();
    control<QCheckBox>(&pane, "escapeSaves")->click();
    control<QComboBox>(&pane, "defaultZoom")->activated(1);
    control<QCheckBox>(&pane, "showPixelGrid")->click();
    EXPECT_TRUE(settings->value(Settings::escapeCopies));
    EXPECT_TRUE(settings->value(Settings::escapeSaves));
    EXPECT_EQ(settings->value(Settings::defaultZoom), DefaultZoom::actualSize);
    EXPECT_FALSE(settings->value(Settings::showPixelGrid));
}

TEST_F(PanesTest, AdvancedPaneDefaultsAndStores) {
    AdvancedPane pane(*settings);
    auto* language = control<QComboBox>(&pane, "primaryOCRLanguage");
    // Each item carries the language code as its data and the readable name as its text; the code
    // is what gets stored.
    EXPECT_EQ(language->currentData().toString(), "en-US");
    // The bare name also needs the engine's English data to be found, since a language without
    // data has a note after its name.
    EXPECT_EQ(language->currentText(), "English (United States)");
    EXPECT_EQ(language->count(), 25);
    auto* height = control<QLineEdit>(&pane, "scrollingMaxHeight");
    // The number is written with the locale's own grouping, 20,000 in American English, so the
    // expected text is built the same way.
    EXPECT_EQ(height->text(), QLocale().toString(20000));
    EXPECT_EQ(control<QSlider>(&pane, "scrollingSpeed")->value(), 2);
    EXPECT_EQ(control<QComboBox>(&pane, "dockIconMode")->currentText(), "Only while a window is open");
    EXPECT_EQ(control<QComboBox>(&pane, "confirmationStyle")->currentText(), "Flash the tray icon");
    EXPECT_FALSE(control<QCheckBox>(&pane, "urlSchemeEnabled")->isChecked());

    language->activated(language->findData("de-DE"));
    EXPECT_EQ(settings->value(Settings::primaryOCRLanguage), "de-DE");
    height->setFocus();
    height->selectAll();
    test::type(height, "350");
    EXPECT_EQ(settings->value(Settings::scrollingMaxHeight), 350);
    test::type(height, "x"); // no whole number: nothing stored, as a number field does
    EXPECT_EQ(settings->value(Settings::scrollingMaxHeight), 350);
    // The slider bounds 9 to its maximum before the store hears of it, so 5 is stored.
    control<QSlider>(&pane, "scrollingSpeed")->setValue(9);
    EXPECT_EQ(settings->value(Settings::scrollingSpeed), 5);
    // Some controls carry object names that differ from the setting behind them: dockIconMode
    // drives taskbarEntryMode, and hideMenuBarIcon drives hideTrayIcon.
    control<QComboBox>(&pane, "dockIconMode")->activated(2);
    EXPECT_EQ(settings->value(Settings::taskbarEntryMode), TaskbarEntryMode::never);
    control<QCheckBox>(&pane, "hideMenuBarIcon")->click();
    EXPECT_TRUE(settings->value(Settings::hideTrayIcon));
}

TEST_F(PanesTest, ResetAllAsksFirstThenShowsEveryDefaultAndKeepsThePermissionMarkers) {
    // The reset is started from one pane, and its effect has to show in the other as well.
    GeneralPane general(*settings);
    AdvancedPane advanced(*settings);
    settings->setValue(Settings::saveFormat, SaveFormatSetting::png);
    settings->setValue(Settings::scrollingMaxHeight, std::int64_t(5));
    // Written straight into the underlying store, as it is no setting of the panes; the reset must
    // leave this key alone.
    defaults->setObject(std::string(SettingsStore::grantedBuildMarkerKey), "0.1.0");
    int asked = 0;
    bool answer = false;
    // Answers in place of the question box and counts how often it is asked.
    advanced.confirmation = [&](QWidget*) {
        ++asked;
        return answer;
    };
    // The answer is still no here, so the question is put once and the PNG choice survives.
    advanced.confirmReset();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(settings->value(Settings::saveFormat), SaveFormatSetting::png);
    answer = true;
    advanced.confirmReset();
    EXPECT_FALSE(settings->isCustomised(Settings::saveFormat));
    EXPECT_TRUE(defaults->object(SettingsStore::grantedBuildMarkerKey).has_value());
    EXPECT_EQ(control<QComboBox>(&general, "saveFormat")->currentText(), "Automatic (PNG or JPEG)");
    // Choosing PNG had hidden the quality row; going back to automatic has to bring it back, not
    // just change the format's text.
    EXPECT_FALSE(control<QSlider>(&general, "jpegQuality")->isHidden());
    EXPECT_EQ(control<QLineEdit>(&advanced, "scrollingMaxHeight")->text(), QLocale().toString(20000));
}

TEST(RecognitionLanguageNames, NamesSortedByLabelAndTheCodeWhereThereIsNoName) {
    EXPECT_EQ(RecognitionLanguageNames::name("de-DE"), "German (Germany)");
    EXPECT_EQ(RecognitionLanguageNames::name("zh-Hant"), "Chinese (Traditional)");
    // A tag with no known language, or a text that is no tag, comes back unchanged, so the list
    // has no blank entries.
    EXPECT_EQ(RecognitionLanguageNames::name("xx-YY"), "xx-YY");
    EXPECT_EQ(RecognitionLanguageNames::name("not a tag"), "not a tag");
    // The C locale has no language names of its own worth showing, so it has to give the English
    // ones.
    EXPECT_EQ(RecognitionLanguageNames::name("de-DE", QLocale::c()), "German (Germany)");
    const auto options = RecognitionLanguageNames::options({"xx-YY", "fr-FR", "de-DE", "Zz"});
    ASSERT_EQ(options.size(), 4u);
    // Plain code-point order: capitals before small letters.
    EXPECT_EQ(options[0].label, "French (France)");
    // The two unnamed codes sort by the code itself: Z comes before x by code point, so Zz
    // precedes xx-YY although the input had them the other way round.
    EXPECT_EQ(options[1].label, "German (Germany)");
    EXPECT_EQ(options[2].code, "Zz");
    EXPECT_EQ(options[3].code, "xx-YY");
    const auto all = RecognitionLanguageNames::options();
    // Without an argument the full list is given, as many entries as the picker in the Advanced
    // pane has.
    EXPECT_EQ(all.size(), 25u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const auto& a, const auto& b) { return a.label < b.label; }));
}

// Sets the application's locale, as the user's language would, for one test.
class DefaultLocaleGuard {
public:
    explicit DefaultLocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocaleGuard() { QLocale::setDefault(saved_); }

private:
    // A default-constructed QLocale takes the current default, and members are initialised before
    // the constructor's body runs, so this holds the old locale before the new one is set.
    QLocale saved_;
};

TEST_F(PanesTest, TheLanguagesAreNamedAndSortedInTheUsersLanguage) {
    // Declared first and so destroyed last: the pane below is built, read and destroyed while
    // German is still in force.
    const DefaultLocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(RecognitionLanguageNames::name("en-US"), "Englisch (Vereinigte Staaten)");
    EXPECT_EQ(RecognitionLanguageNames::name("zh-Hans"), "Chinesisch (Vereinfacht)");
    // A locale passed in takes precedence over the application's default.
    EXPECT_EQ(RecognitionLanguageNames::name("fr-FR", QLocale(QLocale::French, QLocale::France)),
              "français (France)");
    EXPECT_EQ(RecognitionLanguageNames::name("xx-YY"), "xx-YY");
    // In English the order would be English, French, German.
    QStringList labels;
    for (const auto& option : RecognitionLanguageNames::options({"en-US", "fr-FR", "de-DE"}))
        labels << option.label;
    EXPECT_EQ(labels, (QStringList{"Deutsch (Deutschland)", "Englisch (Vereinigte Staaten)",
                                   "Französisch (Frankreich)"}));
    // The pane takes no locale, so its picker has to follow the application's default.
    AdvancedPane pane(*settings);
    auto* picker = control<QComboBox>(&pane, "primaryOCRLanguage");
    // Only the beginning is compared, because a note about missing data may follow the name on a
    // machine without the engine's English data.
    EXPECT_TRUE(picker->currentText().startsWith("Englisch (Vereinigte Staaten)"))
        << picker->currentText().toStdString();
}

TEST_F(PanesTest, TheLinksSwitchKeepsItsValueButIsUnavailable) {
    // Switched on beforehand, so that the test can tell a box that shows the stored value from one
    // that is merely shown off because it is disabled.
    settings->setValue(Settings::urlSchemeEnabled, true);
    AdvancedPane pane(*settings);
    auto* links = control<QCheckBox>(&pane, "urlSchemeEnabled");
    EXPECT_TRUE(links->isChecked());
    EXPECT_FALSE(links->isEnabled());
    EXPECT_EQ(control<QLabel>(&pane, "urlSchemeCaption")->text(),
              "Unavailable: Kestrapix does not handle kestrapix:// links on this desktop, so this switch has "
              "no effect.");
    links->click(); // a disabled box takes no click
    EXPECT_TRUE(settings->value(Settings::urlSchemeEnabled));
}

// Only the languages whose engine data is in the data folder read as they are; the others say so.
TEST_F(PanesTest, LanguagesWithoutDataAreMarked) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // An empty file is enough: the check looks for the file's presence, not its content.
    QFile english(data.filePath("eng.traineddata"));
    ASSERT_TRUE(english.open(QIODevice::WriteOnly));
    english.close();
    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore below depends on that difference.
    const QByteArray saved = qgetenv("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", data.path().toLocal8Bit());
    const auto options = RecognitionLanguageNames::options({"en-US", "de-DE"});
    // Both the list and the pane have to be built while the variable points at the test's folder.
    // It is put back before the first ASSERT that could leave the test early, so later tests do
    // not inherit it.
    AdvancedPane pane(*settings);
    if (saved.isNull())
        qunsetenv("TESSDATA_PREFIX");
    else
        qputenv("TESSDATA_PREFIX", saved);

    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].code, "en-US");
    EXPECT_TRUE(options[0].hasData);
    EXPECT_EQ(RecognitionLanguageNames::shownLabel(options[0]), "English (United States)");
    EXPECT_FALSE(options[1].hasData);
    // The package goes by the engine's own three-letter code, deu, not by the de of the language
    // tag.
    EXPECT_EQ(options[1].package, "tesseract-ocr-deu");
    EXPECT_EQ(RecognitionLanguageNames::shownLabel(options[1]), "German (Germany) \u2014 no language data");

    auto* language = control<QComboBox>(&pane, "primaryOCRLanguage");
    EXPECT_EQ(language->currentText(), "English (United States)");
    const int german = language->findData("de-DE");
    // findData() gives -1 for a missing code, which must not be used as an index below.
    ASSERT_GE(german, 0);
    EXPECT_EQ(language->itemText(german), "German (Germany) \u2014 no language data");
    EXPECT_EQ(language->itemData(german, Qt::ToolTipRole).toString(),
              "Install the package tesseract-ocr-deu to recognise text in this language.");
    // A language without data can still be chosen: the data may be installed later.
    language->activated(german);
    EXPECT_EQ(settings->value(Settings::primaryOCRLanguage), "de-DE");
}

} // namespace
} // namespace kp
