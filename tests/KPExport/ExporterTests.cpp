/*
 * Checks the save path of the exporter from a format choice and a name template to the finished
 * file on disk. A template is expanded with the date, refused or accepted, turned into a free
 * name, and the encoded bytes reach that name through a temporary file. Tests that write do so in
 * a fresh temporary folder, and several compare its whole list of names at the end, so that a
 * stray file makes them fail. Results that depend on the time zone or the home folder are pinned
 * with a guard that changes environment variables and puts them back. Plain and noisy test images
 * steer the automatic format to PNG and JPEG.
 */
#include "KPExport/ExportFiles.h"
#include "KPExport/Exporter.h"
#include "KPImaging/ImageCodec.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace kp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// 2024-01-02 03:04:05 UTC
constexpr sys_seconds sampleDate{seconds{1704164645}};

// Sets an environment variable for as long as the object lives. The environment belongs to the
// whole process, so without the restore a changed TZ or HOME would leak into the tests that run
// later.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not stay valid once the variable changes.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
        ::tzset();
    }
    // A variable that did not exist before is removed again, not set to an empty text, since
    // programs may treat the two differently. tzset makes the C library read TZ anew, here as in
    // the constructor.
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    // Holds nothing when the variable was not set, which is distinct from set but empty.
    std::optional<std::string> old_;
};

// A folder for one test. QTemporaryDir deletes it with its contents when the object goes away.
class TemporaryFolder {
public:
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    TemporaryFolder() { EXPECT_TRUE(dir_.isValid()); }
    [[nodiscard]] fs::path path() const { return fs::path(dir_.path().toStdString()); }
    // Names of the direct entries, hidden ones included, without going into subfolders. A set
    // makes comparisons independent of the order in which the directory lists them.
    [[nodiscard]] std::set<std::string> names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path()))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    QTemporaryDir dir_;
};

// Occupies a name. The text lets a test prove later that the file was not overwritten.
void touch(const fs::path& path) {
    std::ofstream(path) << "taken";
}

// One colour throughout: the picture for which the automatic format chooses PNG.
QImage flat(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(40, 80, 120));
    return image;
}

// Opaque noise, for which the automatic format chooses JPEG. The generator starts from a fixed
// seed, so two calls with the same size give the same pixels and file sizes can be compared
// between saves.
QImage photoLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(random() & 0xFF, random() & 0xFF, random() & 0xFF, 255));
    }
    return image;
}

TEST(SaveFormat, RawValuesAndResolution) {
    EXPECT_EQ(rawValue(SaveFormat::automatic), "auto");
    EXPECT_EQ(saveFormatFromRawValue("auto"), SaveFormat::automatic);
    EXPECT_EQ(saveFormatFromRawValue("jpeg"), SaveFormat::jpeg);
    // The raw value is not the file extension: "jpeg" is understood and "jpg" is not, although
    // saved files end in .jpg.
    EXPECT_EQ(saveFormatFromRawValue("jpg"), std::nullopt);
    const RasterImage photo(photoLike(100, 100), PixelScale::x1);
    EXPECT_EQ(resolved(SaveFormat::automatic, photo), ImageFormat::jpeg);
    // A format chosen by hand wins over what the content would suggest.
    EXPECT_EQ(resolved(SaveFormat::png, photo), ImageFormat::png);
    EXPECT_EQ(resolved(SaveFormat::automatic, RasterImage(flat(100, 100), PixelScale::x1)), ImageFormat::png);
}

TEST(Exporter, FilenameFromTemplate) {
    // Names are written in local time, so the expected 030405 holds only with the zone fixed to
    // UTC.
    const ScopedEnvironment utc("TZ", "UTC");
    struct Case {
        std::string templ;
        ImageFormat format;
        std::string expected;
    };
    // The length limit applies to the expanded name without its extension: 127 characters pass and
    // 128 do not. The template of 44 x and 21 times %Y has only 86 characters, but expands to 44 +
    // 21 * 4 = 128 and is refused. Blank templates also fall back to the default, and white space
    // around a template is trimmed.
    const Case cases[] = {
        {std::string(Exporter::defaultTemplate), ImageFormat::png, "SCR-20240102-030405.png"},
        {std::string(Exporter::defaultTemplate), ImageFormat::jpeg, "SCR-20240102-030405.jpg"},
        {"Shot %H-%M of %Y", ImageFormat::png, "Shot 03-04 of 2024.png"},
        {" \n\tpadded %d  \n", ImageFormat::png, "padded 02.png"},
        {"", ImageFormat::png, "SCR-20240102-030405.png"},
        {"    ", ImageFormat::jpeg, "SCR-20240102-030405.jpg"},
        {std::string(127, 'a'), ImageFormat::png, std::string(127, 'a') + ".png"},
        {std::string(128, 'a'), ImageFormat::png, "SCR-20240102-030405.png"},
        {std::string(44, 'x') + "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y", ImageFormat::png,
         "SCR-20240102-030405.png"},
        {"bad \xFF byte", ImageFormat::png, "SCR-20240102-030405.png"},
        {std::string("cut\0here", 8), ImageFormat::png, "SCR-20240102-030405.png"}, // refused, not cut
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Exporter::filename(c.format, sampleDate, c.templ), c.expected) << c.templ;
    }
    // Seconds are truncated toward zero: half a second before 1970 is 1970-01-01 00:00:00.
    EXPECT_EQ(
        Exporter::filename(ImageFormat::png, system_clock::time_point(milliseconds(-500)), "%Y%m%d %H%M%S"),
        "19700101 000000.png");
}

// A name that is not a file of the folder is refused: the default name takes its place.
TEST(Exporter, TemplatesThatLeaveTheFolderOrHideWhatTheNameIsAreRefused) {
    const ScopedEnvironment utc("TZ", "UTC");
    struct Case {
        std::string templ;
        bool refused;
    };
    // The check looks at the trimmed and expanded text. So " .. " counts as "..", while "..%Y"
    // becomes "..2024", an ordinary name, and "a%nb" is refused for the line break that %n writes.
    // A backslash does not separate folders here and is accepted.
    const Case cases[] = {
        {"../%Y-up", true},
        {"sub/%Y", true},
        {"%D", true}, // %D writes 01/02/24
        {"..", true},
        {" .. ", true},
        {".", true},
        {"..%Y", false},
        {"%Y..%m", false},
        {"a\\b", false},
        {"SCR-%Y%m%d", false},
        // Control characters and reordering marks inside the name; around it they are trimmed away.
        {"a%nb", true},
        {"a%tb", true},
        {"a\nb", true},
        {"a\x7F", true},
        {"a\u0085b", true},
        {"shot\u202Egnp.exe", true},
        {"\u2067shot", true},
        {"a\u200Fb", true},
        {" \n%Y\t", false},
        {"naïve café", false},
        // Characters that show as nothing make a name look like another one.
        {"shot\u200B", true},                     // zero-width space
        {"sh\u00ADot", true},                     // soft hyphen
        {"shot\u2060x", true},                    // word joiner
        {"shot\u180Ex", true},                    // Mongolian vowel separator
        {"sho\u034Ft", true},                     // combining grapheme joiner
        {"shot\u115F", true},                     // Hangul choseong filler
        {"shot\uFEFF", true},                     // zero-width no-break space
        {"shot\U000E0041", true},                 // tag letter, outside the basic plane
        {std::string("shot\0-secret", 12), true}, // a zero would cut the name short
        {"\u00E9t\u00E9 \u65E5\u672C \u0928\u092E\u0938\u094D\u0924\u0947", false}, // visible marks
    };
    for (const Case& c : cases) {
        // The question and the naming must agree: whatever refusesTemplate rejects, filename
        // replaces by the default name. The search for a slash runs for accepted templates too.
        EXPECT_EQ(Exporter::refusesTemplate(c.templ, sampleDate), c.refused) << c.templ;
        const std::string name = Exporter::filename(ImageFormat::png, sampleDate, c.templ);
        EXPECT_EQ(name.find('/'), std::string::npos) << c.templ;
        if (c.refused) {
            EXPECT_EQ(name, "SCR-20240102-030405.png") << c.templ;
        }
    }

    // With the template taken literally the file would land beside shots, in the outer folder.
    // Listing that outer folder therefore shows whether anything escaped.
    TemporaryFolder folder;
    const fs::path dir = folder.path() / "shots";
    const auto receipt =
        Exporter::save(RasterImage(flat(4, 3), PixelScale::x1), dir, SaveFormat::png, false, "../%Y-up");
    ASSERT_TRUE(receipt) << message(receipt.error()).toStdString();
    EXPECT_EQ(receipt->url.parent_path(), dir);
    EXPECT_EQ(folder.names(), (std::set<std::string>{"shots"}));
}

TEST(Exporter, UniqueNamesCountUpThenUseAUuid) {
    TemporaryFolder folder;
    const fs::path dir = folder.path();
    // uniqueURL only looks for a free name and creates nothing, so each step below has to occupy
    // the name before the next one is offered. Counting starts at 2.
    EXPECT_EQ(exportfiles::uniqueURL(dir, "a.png"), dir / "a.png");
    touch(dir / "a.png");
    EXPECT_EQ(exportfiles::uniqueURL(dir, "a.png"), dir / "a-2.png");
    fs::create_directory(dir / "a-2.png"); // a folder takes the name as well
    EXPECT_EQ(exportfiles::uniqueURL(dir, "a.png"), dir / "a-3.png");
    // The link's target does not exist, so a check that follows links would call this name free.
    fs::create_symlink(dir / "nowhere", dir / "a-3.png"); // and so does a dangling link
    EXPECT_EQ(exportfiles::uniqueURL(dir, "a.png"), dir / "a-4.png");
    // Together with the folder at 2 and the link at 3 this uses up the numbers to 999, after which
    // a UUID in capital letters takes the place of the number.
    for (int i = 4; i <= 999; ++i)
        touch(dir / ("a-" + std::to_string(i) + ".png"));
    const std::string last = exportfiles::uniqueURL(dir, "a.png").filename().string();
    EXPECT_TRUE(std::regex_match(
        last, std::regex("a-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png")))
        << last;
}

TEST(Exporter, NameTakenWhileWritingGetsTheNextNumber) {
    TemporaryFolder folder;
    const fs::path dir = folder.path();
    const std::array<std::byte, 3> bytes{std::byte{1}, std::byte{2}, std::byte{3}};
    const auto temporary = exportfiles::writeTemporary(dir, bytes);
    ASSERT_TRUE(temporary);
    const fs::path chosen = exportfiles::uniqueURL(dir, "shot.png");
    touch(chosen); // someone else takes the name between the check and the move

    // The folder and the wanted name are passed along with the chosen path, so that another name
    // can be found when the chosen one is taken by now. Callers must go on with the returned path,
    // not with the one they asked for.
    const auto placed = exportfiles::moveIntoPlace(*temporary, chosen, dir, "shot.png");
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, dir / "shot-2.png");
    EXPECT_EQ(fs::file_size(*placed), 3u);
    std::ifstream other(chosen);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "taken");
    // Two entries only: the temporary file was moved and not copied.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"shot.png", "shot-2.png"}));
}

TEST(Exporter, SavesIntoANewFolderWithAReceipt) {
    TemporaryFolder folder;
    // Neither level exists yet; the save has to create both.
    const fs::path dir = folder.path() / "deep" / "er";
    const auto receipt = Exporter::save(RasterImage(flat(40, 30), PixelScale::x2), dir, SaveFormat::automatic,
                                        false, Exporter::defaultTemplate);
    ASSERT_TRUE(receipt) << message(receipt.error()).toStdString();
    EXPECT_EQ(receipt->format, ImageFormat::png);
    EXPECT_EQ(receipt->url.parent_path(), dir);
    // The name carries the current time, so only its shape can be checked.
    EXPECT_TRUE(
        std::regex_match(receipt->url.filename().string(), std::regex("SCR-[0-9]{8}-[0-9]{6}\\.png")));
    EXPECT_EQ(receipt->byteCount, static_cast<std::int64_t>(fs::file_size(receipt->url)));
    const auto back = ImageCodec::decode(receipt->url, PixelScale::x1);
    ASSERT_TRUE(back);
    // Saved from a 2x image without downscaling, the file keeps its full 40 by 30 pixels.
    EXPECT_EQ(back->size(), ImageSize::fromPixels(40, 30));
    EXPECT_EQ(fs::directory_iterator(dir)->path(), receipt->url); // no temporary file left
    // The check above looks at the first entry only; this count makes sure there is no second one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    const auto second = Exporter::save(RasterImage(photoLike(64, 64), PixelScale::x1), dir,
                                       SaveFormat::automatic, false, "same");
    const auto third = Exporter::save(RasterImage(photoLike(64, 64), PixelScale::x1), dir,
                                      SaveFormat::automatic, false, "same");
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->url, dir / "same.jpg");
    EXPECT_EQ(second->format, ImageFormat::jpeg);
    EXPECT_EQ(third->url, dir / "same-2.jpg");
}

TEST(Exporter, JPEGUsesTheQualityItIsGiven) {
    TemporaryFolder folder;
    const RasterImage photo(photoLike(96, 96), PixelScale::x1);
    struct Case {
        double quality;
        const char* name;
    };
    // File size stands in for quality: the picture is the same each time, so a higher quality
    // shows as more bytes.
    std::map<std::string, std::int64_t> sizes;
    for (const Case c : {Case{0.4, "low"}, Case{1.0, "high"}, Case{0.9, "default"}, Case{std::nan(""), "nan"},
                         Case{7.0, "above"}}) {
        const auto receipt = Exporter::save(photo, folder.path(), SaveFormat::jpeg, false, c.name, c.quality);
        ASSERT_TRUE(receipt) << c.name;
        sizes[c.name] = receipt->byteCount;
    }
    EXPECT_LT(sizes["low"], sizes["default"]);
    EXPECT_LT(sizes["default"], sizes["high"]);
    // No number means the default; above the range is the best quality.
    EXPECT_EQ(sizes["nan"], sizes["default"]);
    EXPECT_EQ(sizes["above"], sizes["high"]);
    // Leaving the quality out gives the same size as passing 0.9.
    const auto unchanged = Exporter::save(photo, folder.path(), SaveFormat::jpeg, false, "implicit");
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->byteCount, sizes["default"]);
}

TEST(Exporter, DownscaleToOneX) {
    TemporaryFolder folder;
    struct Case {
        double scale;
        int expectedWidth;
    };
    // A 2x image 40 pixels wide shrinks to 40 / 2 = 20, and a 1x image stays at 40. Both saves ask
    // for the name "shot", so the file is found through the receipt.
    for (const Case c : {Case{2.0, 20}, Case{1.0, 40}}) {
        const auto receipt = Exporter::save(RasterImage(flat(40, 30), PixelScale(c.scale)), folder.path(),
                                            SaveFormat::png, true, "shot");
        ASSERT_TRUE(receipt);
        QFile file(QString::fromStdString(receipt->url.string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray png = file.readAll();
        // Chunk names stand as plain letters in a PNG file, so a byte search is enough to find the
        // one that holds the resolution.
        EXPECT_FALSE(png.contains("pHYs")) << c.scale; // at scale 1 no resolution is written
        EXPECT_EQ(ImageCodec::decode(receipt->url, PixelScale::x1)->size().pixelWidth(), c.expectedWidth);
    }
}

TEST(Exporter, NoFolderMeansScreenshotsInPictures) {
    TemporaryFolder home;
    // Both variables point into the temporary folder, so neither the real home nor the user's own
    // setting for the Pictures folder plays a part. The guards are declared after the folder and
    // so restore the variables before it is deleted.
    const ScopedEnvironment homeVariable("HOME", home.path().string());
    const ScopedEnvironment config("XDG_CONFIG_HOME", (home.path() / ".config").string());
    EXPECT_EQ(Exporter::defaultFolder(), home.path() / "Pictures" / "Screenshots");
    const auto receipt =
        Exporter::save(RasterImage(flat(4, 4), PixelScale::x1), std::nullopt, SaveFormat::jpeg, false, "x");
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->url, home.path() / "Pictures" / "Screenshots" / "x.jpg");
}

TEST(Exporter, FailuresSayWhyAndLeaveNothing) {
    TemporaryFolder folder;
    touch(folder.path() / "plain-file");
    const RasterImage image(flat(4, 4), PixelScale::x1);

    // A regular file stands where a parent folder is needed, so creating the folder fails for
    // every user. The message names only the last part of the path.
    const auto blocked =
        Exporter::save(image, folder.path() / "plain-file" / "sub", SaveFormat::png, false, "x");
    ASSERT_FALSE(blocked);
    ASSERT_TRUE(std::holds_alternative<FolderCreationError>(blocked.error()));
    EXPECT_TRUE(message(blocked.error()).startsWith("Could not create the folder sub: "))
        << message(blocked.error()).toStdString();

    // A null image gets as far as the encoder and fails there. The list of names below shows that
    // neither failure left a file.
    const auto empty =
        Exporter::save(RasterImage(QImage(), PixelScale::x1), folder.path(), SaveFormat::png, false, "x");
    ASSERT_FALSE(empty);
    EXPECT_EQ(std::get<ImageCodecError>(empty.error()), ImageCodecError::encodeFailed());
    EXPECT_EQ(message(empty.error()), "Could not encode the image.");
    EXPECT_EQ(folder.names(), std::set<std::string>{"plain-file"});

    // A folder nobody may create files in, root included.
    const auto unwritable = Exporter::save(image, fs::path("/proc/self"), SaveFormat::png, false, "x");
    ASSERT_FALSE(unwritable);
    // The folder exists, so the failure comes from writing and has another type than the blocked
    // folder above. The error names the file the user would have got, not a temporary one.
    ASSERT_TRUE(std::holds_alternative<ExportError>(unwritable.error()));
    EXPECT_EQ(std::get<ExportError>(unwritable.error()).file(), fs::path("/proc/self/x.png"));
    EXPECT_TRUE(message(unwritable.error()).startsWith("Could not write x.png: "))
        << message(unwritable.error()).toStdString();
}

} // namespace
} // namespace kp
