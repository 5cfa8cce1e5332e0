/*
 * Checks what a later run does with temporary files that a cut-short save left behind: a complete
 * image gets a proper name, a broken one is deleted, and other entries stay as they are. One test
 * lays out such a folder by hand and compares all names and contents afterwards. Another starts a
 * separate writer process, kills it once its temporary file is on disk, and then runs the recovery
 * on what remains.
 */
#include "KPExport/Exporter.h"
#include "KPExport/InterruptedSaves.h"
#include "KPImaging/ImageCodec.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace kp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// 2024-01-02 03:04:05 UTC, given to the leftovers as their modification time, from which the
// recovered names take their date.
constexpr sys_seconds sampleDate{seconds{1704164645}};

// A failed encoding is recorded and yields an empty array, because ASSERT cannot be used in a
// function that returns a value.
QByteArray encoded(ImageFormat format) {
    QImage pixels(16, 12, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(QColor(30, 120, 200));
    auto bytes = ImageCodec::encode(RasterImage(pixels, PixelScale::x1), format, 0.9);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : QByteArray();
}

void write(const fs::path& path, const QByteArray& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

QByteArray contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Maps each name to its bytes, or to a marker for links and folders. Links are asked about first,
// since the folder check follows them and reading one would return the contents of its target.
std::map<std::string, QByteArray> folderContents(const fs::path& folder) {
    std::map<std::string, QByteArray> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = entry.is_symlink()     ? "link"
                                                  : entry.is_directory() ? "folder"
                                                                         : contents(entry.path());
    return files;
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder of
// its own.
class InterruptedSavesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    [[nodiscard]] fs::path folder() const { return fs::path(dir_.path().toStdString()); }

private:
    QTemporaryDir dir_;
};

TEST_F(InterruptedSavesTest, CompleteImagesGetTheirNameTheRestOfOurLeftoversGoAndNothingElseIsTouched) {
    const QByteArray png = encoded(ImageFormat::png), jpeg = encoded(ImageFormat::jpeg);
    // The expected names come from the same function and the same time zone as the recovered ones,
    // so TZ need not be set here.
    const std::string pngName = Exporter::filename(ImageFormat::png, sampleDate, Exporter::defaultTemplate);
    const std::string jpegName = Exporter::filename(ImageFormat::jpeg, sampleDate, Exporter::defaultTemplate);
    // Cuts off the four characters of ".png" so that a number can be added.
    const std::string takenStem = pngName.substr(0, pngName.size() - 4);

    struct Leftover {
        const char* name;
        QByteArray bytes;
    };
    // The first two are complete and should be recovered; their names do not tell the format, so
    // it has to come from the bytes. The other five should go: half a PNG, one without its 12-byte
    // end chunk, a JPEG without its 2-byte end marker, an empty file and a text.
    const Leftover leftovers[] = {
        {".kestrapix-00000000000000a1.tmp", png},
        {".kestrapix-00000000000000a2.tmp", jpeg},
        {".kestrapix-00000000000000b1.tmp", png.left(png.size() / 2)},
        {".kestrapix-00000000000000b2.tmp", png.left(png.size() - 12)}, // all but the end chunk
        {".kestrapix-00000000000000b3.tmp", jpeg.left(jpeg.size() - 2)},
        {".kestrapix-00000000000000b4.tmp", ""},
        {".kestrapix-00000000000000b5.tmp", "{\"settings\": 1}\n"},
    };
    // Other files, some of them complete images under names close to ours.
    const std::map<std::string, QByteArray> others = {
        {pngName, "the user's own file"},
        {"notes.txt", "text"},
        {".kestrapix-00000000000000A3.tmp", png},
        {".kestrapix-a4.tmp", png},
        {".kestrapix-00000000000000a5.tmp.png", png},
        {"kestrapix-00000000000000a6.tmp", png},
    };
    for (const auto& leftover : leftovers) {
        write(folder() / leftover.name, leftover.bytes);
        // Must come after the write, which sets the time to now.
        fs::last_write_time(folder() / leftover.name, file_clock::from_sys(sampleDate));
    }
    for (const auto& [name, bytes] : others)
        write(folder() / name, bytes);
    // This link and the folder below have names that match exactly, so only their kind keeps them
    // from being handled as leftovers.
    fs::create_symlink(folder() / ".kestrapix-00000000000000a1.tmp",
                       folder() / ".kestrapix-00000000000000c1.tmp");
    fs::create_directory(folder() / ".kestrapix-00000000000000c2.tmp");

    const InterruptedSaves finished = Exporter::finishInterruptedSaves(folder(), Exporter::defaultTemplate);

    // Starting from the other files demands that each survives with its bytes unchanged.
    std::map<std::string, QByteArray> expected = others;
    expected[takenStem + "-2.png"] = png; // the template's name was taken
    expected[jpegName] = jpeg;
    expected[".kestrapix-00000000000000c1.tmp"] = "link"; // now dangling, but not ours to remove
    expected[".kestrapix-00000000000000c2.tmp"] = "folder";
    EXPECT_EQ(folderContents(folder()), expected);

    // Each pair holds the temporary path first and the final path second. The checks rely on a1
    // coming before a2.
    ASSERT_EQ(finished.recovered.size(), 2u);
    EXPECT_EQ(finished.recovered[0].first.filename(), ".kestrapix-00000000000000a1.tmp");
    EXPECT_EQ(finished.recovered[0].second, folder() / (takenStem + "-2.png"));
    EXPECT_EQ(finished.recovered[1].second, folder() / jpegName);
    EXPECT_EQ(finished.removed.size(), 5u);
    EXPECT_TRUE(finished.failed.empty());
}

TEST_F(InterruptedSavesTest, AMissingFolderHoldsNothingToFinish) {
    const InterruptedSaves finished = Exporter::finishInterruptedSaves(folder() / "missing", "%Y");
    EXPECT_TRUE(finished.recovered.empty() && finished.removed.empty() && finished.failed.empty());
}

// A real process, killed with SIGKILL at the two moments a save can be cut short.
TEST_F(InterruptedSavesTest, ASaveKilledMidwayIsFinishedByTheNextRun) {
    struct Case {
        const char* moment;
        bool recovered;
    };
    for (const Case c : {Case{"complete", true}, Case{"partial", false}}) {
        SCOPED_TRACE(c.moment);
        const fs::path shots = folder() / c.moment;
        fs::create_directory(shots);
        QProcess writer;
        writer.start(QStringLiteral(KP_INTERRUPTED_SAVE_WRITER),
                     {QString::fromStdString(shots.string()), QString::fromLatin1(c.moment)});
        ASSERT_TRUE(writer.waitForStarted());
        // The writer prints its line only after the temporary file is written and then waits, so a
        // full line means that the kill cannot come too early.
        while (!writer.canReadLine())
            ASSERT_TRUE(writer.waitForReadyRead(10000)) << writer.readAllStandardError().toStdString();
        const fs::path temporary = writer.readLine().trimmed().toStdString();
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());
        // Proves that the signal ended the writer; its own error exits would count as normal ones.
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);
        ASSERT_EQ(folderContents(shots).size(), 1u);
        ASSERT_TRUE(fs::exists(temporary));

        // The leftover was written just now, so the year is the current one and only the prefix is
        // compared below.
        const InterruptedSaves finished = Exporter::finishInterruptedSaves(shots, "shot-%Y");
        const auto left = folderContents(shots);
        if (c.recovered) {
            ASSERT_EQ(finished.recovered.size(), 1u);
            const fs::path named = finished.recovered.front().second;
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left.begin()->first, named.filename().string());
            EXPECT_TRUE(named.filename().string().starts_with("shot-"));
            const auto image = ImageCodec::decode(named, PixelScale::x1);
            ASSERT_TRUE(image.has_value());
            // The size the writer draws, read back from the recovered file.
            EXPECT_EQ(image->qImage().size(), QSize(64, 48));
        } else {
            EXPECT_EQ(finished.removed, std::vector<fs::path>{temporary});
            EXPECT_TRUE(left.empty());
        }
    }
}

} // namespace
} // namespace kp
