// The text engine module is found where the program looks for it, and one that cannot be used is a
// clear error, not a crash.
#include "KPRecognition/TesseractModule.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <link.h>

using namespace kp;

namespace {

// The file of a library this program has loaded, whose name holds `part`.
std::filesystem::path loadedLibrary(const std::string& part) {
    // dl_iterate_phdr hands its callback one void pointer, so this pair carries the wanted name in
    // and the found path out. The lambda can capture nothing, since it has to convert to a plain
    // function pointer.
    std::pair<std::string, std::filesystem::path> search{part, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& [wanted, found] = *static_cast<std::pair<std::string, std::filesystem::path>*>(data);
            // A null name is read as an empty one, because building a std::string from a null
            // pointer is undefined.
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find(wanted) == std::string::npos) return 0;
            // The path is copied out before returning 1, which ends the walk, so the first match
            // wins; returning 0 goes on to the next library.
            found = name;
            return 1;
        },
        &search);
    // Still an empty path when no loaded library matched, which the caller has to check.
    return search.second;
}

} // namespace

TEST(TesseractModule, aProgramOfTheBuildTreeLooksInTheInstalledLayoutThenUsesTheBuildTreesModule) {
    const std::vector<std::filesystem::path> paths = TesseractModule::candidates();
    ASSERT_EQ(paths.size(), 2u);
    const std::filesystem::path folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    // Installed: <prefix>/bin/kestrapix finds <prefix>/lib.../kestrapix/kestrapix-tesseract.so.
    EXPECT_EQ(paths[0].filename(), "kestrapix-tesseract.so");
    EXPECT_EQ(paths[0].parent_path().filename(), "kestrapix");
    // Searching backwards from position 0 can match only there, so this is a starts-with test. The
    // added slash keeps a sibling such as /a/build2 from passing for /a/build.
    EXPECT_EQ(paths[0].string().rfind(folder.parent_path().string() + "/", 0), 0u) << paths[0];
    // With no file at the installed place, the open below can succeed only through the second
    // path.
    EXPECT_FALSE(std::filesystem::exists(paths[0]));

    const auto entry = TesseractModule::open(paths);
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_EQ((*entry)->interfaceVersion, tesseractInterfaceVersion);
}

TEST(TesseractModule, aModuleThatCannotBeUsedSaysWhy) {
    QTemporaryDir folder;
    const std::filesystem::path missing = folder.filePath("missing/kestrapix-tesseract.so").toStdString();
    const std::filesystem::path text = folder.filePath("kestrapix-tesseract.so").toStdString();
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // closed before anything tries to load the file.
    std::ofstream(text) << "not a library\n";
    // A genuine library that loads but is not the engine module, so its case gets past loading and
    // fails at the next check.
    const std::filesystem::path other = loadedLibrary("libstdc++");
    ASSERT_FALSE(other.empty());

    struct Case {
        std::vector<std::filesystem::path> paths;
        std::string error; // its start
    };
    const std::vector<Case> cases{
        {{}, "the text engine module kestrapix-tesseract.so is missing (looked in no folder)"},
        {{missing, missing.parent_path() / "again" / "kestrapix-tesseract.so"},
         "the text engine module kestrapix-tesseract.so is missing (looked in " +
             missing.parent_path().string() + ", " + (missing.parent_path() / "again").string() + ")"},
        // The first file there is the one used, broken or not.
        {{missing, text, other}, "the text engine module " + text.string() + " could not be loaded: "},
        {{other}, "the text engine module " + other.string() + " belongs to another version of Kestrapix"},
    };
    for (const Case& c : cases) {
        const auto entry = TesseractModule::open(c.paths);
        ASSERT_FALSE(entry.has_value()) << c.error;
        // Only the start is compared, because a load failure goes on with further detail after the
        // colon. A message shorter than expected still fails.
        EXPECT_EQ(entry.error().substr(0, c.error.size()), c.error);
    }
}
