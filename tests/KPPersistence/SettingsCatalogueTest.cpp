/*
 * Pins down how settings are stored: the name of each key, its default and the raw values and
 * labels of the enumerations. Keys have different value types, so each is wrapped in a row that
 * reads through a SettingsStore and encodes the result back into stored form, which lets one loop
 * check them together. The enumerations go through one template that checks order, raw value, id,
 * label and the way back from the raw value. Expected names and texts are written out as literals,
 * so a change to a key or a case shows up here instead of in files already saved.
 */
#include "PersistenceTestSupport.h"

#include "KPPersistence/KPPersistence.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include <functional>
#include <set>

namespace kp {
namespace {

using test::PersistenceTest;

class SettingsCatalogueTest : public PersistenceTest {};

// One row per key: its stored name, its default in stored form, and a read of it through the store.
struct Row {
    std::string name;
    DefaultsValue storedDefault;
    std::function<DefaultsValue(const SettingsStore&)> read;
};

// The key is captured by value, so the row does not depend on the argument's lifetime. A read
// decodes and then encodes again: the stored "auto" becomes SaveFormatSetting::automatic and comes
// back as "auto", ready to compare with the literal.
template <typename Value> Row row(const SettingKey<Value>& key, DefaultsValue storedDefault) {
    return {key.name, std::move(storedDefault),
            [key](const SettingsStore& store) { return key.encode(store[key]); }};
}

TEST_F(SettingsCatalogueTest, AnEmptyStoreReadsEveryDefault) {
    using namespace Settings;
    // The kind of each literal matters as well as its value, because the loop below also compares
    // type(): 3 has to be written as an integer and 0.9 as a floating number.
    const Row rows[] = {
        row(screenshotFolder, ""),
        row(saveFormat, "auto"),
        row(jpegQuality, 0.9),
        row(downscaleRetina, false),
        row(afterCapture, "editor"),
        row(filenameTemplate, "SCR-%Y%m%d-%H%M%S"),
        row(windowBackground, "trimShadow"),
        row(windowBackgroundColor, "#C4C6C8"),
        row(includeWindowShadow, false),
        row(launchAtLogin, false),
        row(cursor, "exclude"),
        row(delayedCaptureSeconds, 3),
        row(defaultZoom, "fit"),
        row(editorAlwaysOnTop, false),
        row(showPixelGrid, true),
        row(escapeCopies, false),
        row(escapeSaves, false),
        row(primaryOCRLanguage, "en-US"),
        row(ocrRemoveLineBreaks, false),
        row(hideTrayIcon, false),
        row(showRecognisedText, true),
        row(taskbarEntryMode, "automatic"),
        row(confirmation, "menuBar"),
        row(urlSchemeEnabled, false),
        row(scrollingMaxHeight, 20000),
        row(scrollingSpeed, 2),
        row(reverseScrollDirection, false),
        row(schemaVersion, 1),
    };
    // In the same order as rows, index for index. Four keys are stored under another name than
    // their member has: cursor as captureCursor, hideTrayIcon as hideMenuBarIcon, taskbarEntryMode
    // as dockIconMode and confirmation as confirmationStyle.
    const char* names[] = {"screenshotFolder",
                           "saveFormat",
                           "jpegQuality",
                           "downscaleRetina",
                           "afterCapture",
                           "filenameTemplate",
                           "windowBackground",
                           "windowBackgroundColor",
                           "includeWindowShadow",
                           "launchAtLogin",
                           "captureCursor",
                           "delayedCaptureSeconds",
                           "defaultZoom",
                           "editorAlwaysOnTop",
                           "showPixelGrid",
                           "escapeCopies",
                           "escapeSaves",
                           "primaryOCRLanguage",
                           "ocrRemoveLineBreaks",
                           "hideMenuBarIcon",
                           "showRecognisedText",
                           "dockIconMode",
                           "confirmationStyle",
                           "urlSchemeEnabled",
                           "scrollingMaxHeight",
                           "scrollingSpeed",
                           "reverseScrollDirection",
                           "schemaVersion"};
    // One counter indexes both arrays, so equal lengths keep names[i] in bounds. A new key needs a
    // row, a name at the same position and a higher number here.
    static_assert(std::size(rows) == 28 && std::size(names) == 28);

    SettingsStore store(openDefaults());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(rows[i].name, names[i]);
        const DefaultsValue read = rows[i].read(store);
        EXPECT_EQ(read, rows[i].storedDefault);
        EXPECT_EQ(read.type(), rows[i].storedDefault.type()); // an integer stays an integer
    }
    EXPECT_FALSE(store.defaults()->persistentDomain(store.defaults()->domainName())); // reads wrote nothing
}

TEST_F(SettingsCatalogueTest, RenamedMembersStoreUnderTheirOwnNames) {
    auto defaults = openDefaults();
    SettingsStore store(defaults);
    store.setValue(Settings::cursor, CursorSetting::include);
    store.setValue(Settings::confirmation, ConfirmationStyle::none);
    // The whole domain is compared, so a stray entry under "cursor" or "confirmation" fails the
    // test just as a missing one does.
    EXPECT_EQ(defaults->persistentDomain(defaults->domainName()),
              DefaultsValue::object({{"captureCursor", "include"}, {"confirmationStyle", "none"}}));
}

// The table holds raw value and label in the order in which allCases lists the cases. A size
// mismatch has to stop here, before table[i] could run past the end; the ASSERT leaves only this
// function, so the calling test goes on to the next enumeration.
template <typename E> void expectCases(const std::vector<std::pair<std::string_view, const char*>>& table) {
    const auto cases = allCases<E>;
    ASSERT_EQ(cases.size(), table.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), table[i].first);
        EXPECT_EQ(id(cases[i]), table[i].first);
        EXPECT_EQ(label(cases[i]), QString::fromUtf8(table[i].second));
        // Together with the raw value check this also proves the raw values distinct: if two cases
        // shared one, the way back could return only one of them.
        EXPECT_EQ(fromRawValue<E>(table[i].first), cases[i]);
    }
}

TEST_F(SettingsCatalogueTest, EnumerationsListTheirCasesInOrderWithLabels) {
    expectCases<SaveFormatSetting>({{"auto", "Automatic (PNG or JPEG)"}, {"png", "PNG"}, {"jpeg", "JPEG"}});
    expectCases<WindowBackground>({{"wallpaper", "Desktop wallpaper"},
                                   {"transparent", "Transparent"},
                                   {"solid", "Solid colour"},
                                   {"trimShadow", "Trim the shadow"}});
    expectCases<TaskbarEntryMode>(
        {{"automatic", "Only while a window is open"}, {"always", "Always"}, {"never", "Never"}});
    expectCases<AfterCapture>({{"editor", "Open the editor"},
                               {"copyAndSave", "Copy and save, no editor"},
                               {"copyOnly", "Copy to the clipboard only"},
                               {"saveOnly", "Save to the folder only"}});
    expectCases<CursorSetting>({{"exclude", "Hide the pointer"}, {"include", "Include the pointer"}});
    expectCases<ConfirmationStyle>({{"menuBar", "Flash the tray icon"}, {"none", "No confirmation"}});
    expectCases<DefaultZoom>({{"fit", "Fit the window"}, {"actualSize", "Actual size (100%)"}});

    // Matching is exact. The enumerator is called automatic but its raw value is "auto", and "Fit"
    // differs from "fit" in case alone; both give nullopt, not the nearest case.
    EXPECT_EQ(fromRawValue<SaveFormatSetting>("automatic"), std::nullopt);
    EXPECT_EQ(fromRawValue<DefaultZoom>("Fit"), std::nullopt);
    EXPECT_EQ(formatDetail(SaveFormatSetting::jpeg),
              QString::fromUtf8("Smaller, but lossy — text edges will soften."));
    EXPECT_EQ(KPPersistence::moduleName, "KPPersistence");
}

TEST_F(SettingsCatalogueTest, OnlyTheEditorCaseOpensTheEditor) {
    struct Case {
        AfterCapture action;
        bool opensEditor, copies, saves;
    };
    // Each row gives all three answers, so an action that does too much fails like one that does
    // too little: copyAndSave must answer false, true, true, and editor must neither copy nor
    // save.
    const Case cases[] = {
        {AfterCapture::editor, true, false, false},
        {AfterCapture::copyAndSave, false, true, true},
        {AfterCapture::copyOnly, false, true, false},
        {AfterCapture::saveOnly, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.action));
        EXPECT_EQ(opensEditor(c.action), c.opensEditor);
        EXPECT_EQ(copies(c.action), c.copies);
        EXPECT_EQ(saves(c.action), c.saves);
    }
}

} // namespace
} // namespace kp
