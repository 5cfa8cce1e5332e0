#include "KPStitch/StitchCanvas.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/resource.h>

namespace kp {
namespace {

// A frame whose pixel (x, y) is (x, y mod 256, y / 256, 255), so every row can be recognised in the canvas.
QImage numberedFrame(int width, int height, QImage::Format format = QImage::Format_RGBA8888_Premultiplied) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            p[4 * x] = static_cast<std::uint8_t>(x);
            p[4 * x + 1] = static_cast<std::uint8_t>(y % 256);
            p[4 * x + 2] = static_cast<std::uint8_t>(y / 256);
            p[4 * x + 3] = 255;
        }
    }
    return image.convertToFormat(format);
}

PixelView viewOf(const QImage& image) {
    return pixelView(image).value();
}

// Which frame row the canvas row holds, or -1 when it is still blank.
int frameRowAt(StitchCanvas& canvas, std::int64_t y) {
    int row = -2;
    EXPECT_TRUE(canvas.withRow(y, [&](std::span<const std::uint8_t> bytes) {
        row = bytes[3] == 0 ? -1 : bytes[1] + 256 * bytes[2];
    }));
    return row;
}

std::unique_ptr<StitchCanvas> makeCanvas(std::int64_t width, std::int64_t capacity,
                                         StitchCanvas::SpaceReservation reservation = {}) {
    auto canvas = StitchCanvas::create(width, capacity, 1 << 16, std::move(reservation));
    EXPECT_TRUE(canvas);
    return canvas ? std::move(*canvas) : nullptr;
}

TEST(StitchCanvas, InvalidSizes) {
    for (auto [width, capacity] : {std::pair{0, 10}, {10, 0}, {-1, 10}}) {
        auto canvas = StitchCanvas::create(width, capacity, 1 << 20);
        ASSERT_FALSE(canvas);
        EXPECT_EQ(canvas.error(), StitchCanvasError::invalidSize());
        EXPECT_EQ(canvas.error().message(), "The capture area is too small to stitch.");
    }
}

TEST(StitchCanvas, ScratchFilesAreOwnAndUnlinked) {
    auto first = makeCanvas(8, 100);
    auto second = makeCanvas(8, 100);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->scratchPath(), second->scratchPath());
    for (const auto* canvas : {first.get(), second.get()}) {
        const auto name = canvas->scratchPath().filename().string();
        EXPECT_TRUE(name.starts_with("kestrapix-stitch-") && name.ends_with(".raw")) << name;
        EXPECT_EQ(canvas->scratchPath().parent_path(), std::filesystem::path(QDir::tempPath().toStdString()));
        EXPECT_FALSE(std::filesystem::exists(canvas->scratchPath()));
    }
}

TEST(StitchCanvas, PastesBetweenTheBands) {
    auto canvas = makeCanvas(16, 2000);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(15, 500)), 0, {}), StitchCanvas::PasteResult::rejected);
    EXPECT_EQ(canvas->filledRows(), 0);

    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(16, 500)), 0, {}), StitchCanvas::PasteResult::pasted);
    EXPECT_EQ(canvas->filledRows(), 500);
    // Bands (60, 40) at row 300: canvas rows 360 … 759 receive frame rows 60 … 459.
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(16, 500)), 300, {60, 40}),
              StitchCanvas::PasteResult::pasted);
    EXPECT_EQ(canvas->filledRows(), 760);
    EXPECT_EQ(frameRowAt(*canvas, 359), 359); // from the first paste
    EXPECT_EQ(frameRowAt(*canvas, 360), 60);
    EXPECT_EQ(frameRowAt(*canvas, 759), 459);
    EXPECT_EQ(frameRowAt(*canvas, 760), -1);
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(16, 100)), 0, {60, 40}),
              StitchCanvas::PasteResult::rejected);
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(16, 100)), -50, {}), StitchCanvas::PasteResult::rejected);
}

TEST(StitchCanvas, BGRAFramesAreStoredAsRGBA) {
    auto canvas = makeCanvas(4, 10);
    ASSERT_TRUE(canvas);
    const QImage frame = numberedFrame(4, 3, QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(canvas->paste(viewOf(frame), 0, {}), StitchCanvas::PasteResult::pasted);
    auto image = canvas->makeImage(PixelScale::x1);
    ASSERT_TRUE(image && *image);
    EXPECT_EQ((*image)->qImage(), numberedFrame(4, 3));
}

// Frames of screen size take other routes than the small ones above: new rows are written through the
// file, and the overlap is compared and overwritten in pieces on several threads. Every row must still
// end up holding the later frame, in both pixel layouts, including rows padded in the frame's memory.
TEST(StitchCanvas, ScreenSizedOverlapsHoldTheLaterFrame) {
    constexpr int width = 2048, height = 2400, offset = 300;
    for (auto format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied}) {
        auto canvas = makeCanvas(width, 4 * height);
        ASSERT_TRUE(canvas);
        ASSERT_EQ(canvas->paste(viewOf(numberedFrame(width, height, format)), 0, {}),
                  StitchCanvas::PasteResult::pasted);
        // The second frame repeats the first one, shifted, except for one pixel in every other row: rows
        // left alone must stay, rows that differ must be overwritten, wherever the pieces split.
        QImage next = numberedFrame(width, height + offset, format).copy(0, offset, width, height);
        for (int y = 0; y < height; y += 2)
            next.setPixel(y % width, y, qRgb(1, 2, 3));
        ASSERT_EQ(canvas->paste(viewOf(next), offset, {}), StitchCanvas::PasteResult::pasted);
        ASSERT_EQ(canvas->filledRows(), height + offset);

        auto image = canvas->makeImage(PixelScale::x1);
        ASSERT_TRUE(image && *image);
        const QImage stitched = (*image)->qImage();
        const QImage expected = next.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(stitched.copy(0, 0, width, offset), numberedFrame(width, offset)) << "format " << format;
        EXPECT_EQ(stitched.copy(0, offset, width, height), expected) << "format " << format;
    }
}

FramePixels framePixels(const QImage& image) {
    return FramePixels::from(image).value();
}

// Held frames are written later or never, but what the canvas shows must not tell: every sequence of
// placements reads back as the same sequence of plain pastes. The frames differ in their blue byte, so that
// each canvas row tells which frame it came from.
TEST(StitchCanvas, HeldFramesReadBackAsPastedOnes) {
    // A plain paste, a held one, or the first frame written ahead and then placed.
    enum How { plain, held, ahead };
    struct Placement {
        int atRow;
        StickyBands bands;
        How how;
    };
    struct Case {
        const char* name;
        std::vector<Placement> placements;
    };
    const Case cases[] = {
        {"a scroll", {{0, {}, held}, {120, {}, held}, {250, {20, 10}, held}, {400, {}, held}}},
        {"a gap below the held frame", {{0, {}, held}, {500, {}, held}}},
        {"placed above and inside the held frame", {{300, {}, held}, {100, {}, held}, {350, {40, 40}, held}}},
        {"a plain paste over a held frame", {{0, {}, held}, {100, {}, plain}, {150, {}, held}}},
        {"cut off at the capacity", {{0, {}, held}, {700, {}, held}}},
        // The next frames cover rows already in the file, which differ: the later frame's must win.
        {"a scroll from a frame written ahead", {{0, {}, ahead}, {120, {}, held}, {250, {20, 10}, held}}},
        {"a plain paste over a frame written ahead", {{0, {}, ahead}, {100, {}, plain}}},
    };
    for (auto format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto canvas = makeCanvas(16, 900), reference = makeCanvas(16, 900);
            ASSERT_TRUE(canvas && reference);
            for (std::size_t i = 0; i < c.placements.size(); ++i) {
                const Placement& p = c.placements[i];
                QImage frame = numberedFrame(16, 300);
                for (int y = 0; y < frame.height(); ++y)
                    frame.scanLine(y)[3 * 4 + 2] = static_cast<std::uint8_t>(100 + i); // pixel 3's blue byte
                frame = frame.convertToFormat(format);
                const auto expected = reference->paste(viewOf(frame), p.atRow, p.bands);
                StitchCanvas::PasteResult outcome;
                if (p.how == ahead) {
                    ASSERT_TRUE(canvas->writeAhead(framePixels(frame)));
                    EXPECT_EQ(canvas->filledRows(), 0); // written, not yet placed
                    outcome = canvas->pasteWrittenAhead();
                } else {
                    outcome = p.how == held ? canvas->pasteHeld(framePixels(frame), p.atRow, p.bands)
                                            : canvas->paste(viewOf(frame), p.atRow, p.bands);
                }
                EXPECT_EQ(outcome, expected) << "placement " << i;
                EXPECT_EQ(canvas->filledRows(), reference->filledRows()) << "placement " << i;
            }
            auto image = canvas->makeImage(PixelScale::x1);
            auto expected = reference->makeImage(PixelScale::x1);
            ASSERT_TRUE(image && *image && expected && *expected);
            EXPECT_EQ((*image)->qImage(), (*expected)->qImage());
        }
    }
}

TEST(StitchCanvas, AHeldFrameOutlastsARefusedOne) {
    bool diskFull = false;
    auto canvas = makeCanvas(64, 100000, [&](int, std::int64_t, std::int64_t, bool forWriting) {
        return forWriting && diskFull ? ENOSPC : 0;
    });
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->pasteHeld(framePixels(numberedFrame(64, 300)), 0, {}),
              StitchCanvas::PasteResult::pasted);
    // The next frame covers the lower part of the held one and reaches past the mapped window (2,048 rows),
    // whose space is refused: it is not placed, and the held frame stays whole, the part it would have
    // covered included.
    diskFull = true;
    EXPECT_EQ(canvas->pasteHeld(framePixels(numberedFrame(64, 2000)), 100, {}),
              StitchCanvas::PasteResult::mappingFailed);
    EXPECT_EQ(canvas->filledRows(), 300);
    diskFull = false;
    EXPECT_EQ(frameRowAt(*canvas, 0), 0);
    EXPECT_EQ(frameRowAt(*canvas, 150), 150);
    EXPECT_EQ(frameRowAt(*canvas, 299), 299);
}

// Writing ahead is for the first frame only, and only with its space: otherwise the caller keeps the frame.
TEST(StitchCanvas, AFrameIsWrittenAheadOnlyOnAnEmptyCanvasWithRoomForIt) {
    bool diskFull = true;
    auto canvas = makeCanvas(64, 1000, [&](int, std::int64_t, std::int64_t, bool forWriting) {
        return forWriting && diskFull ? ENOSPC : 0;
    });
    ASSERT_TRUE(canvas);
    const FramePixels frame = framePixels(numberedFrame(64, 300));
    EXPECT_FALSE(canvas->writeAhead(frame));
    EXPECT_EQ(canvas->pasteWrittenAhead(), StitchCanvas::PasteResult::rejected);
    diskFull = false;
    ASSERT_EQ(canvas->pasteHeld(frame, 0, {}), StitchCanvas::PasteResult::pasted);
    EXPECT_FALSE(canvas->writeAhead(frame));
    EXPECT_EQ(canvas->filledRows(), 300);
    EXPECT_EQ(frameRowAt(*canvas, 299), 299);
}

TEST(StitchCanvas, FillsUpAtItsCapacity) {
    auto canvas = makeCanvas(8, 510);
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->paste(viewOf(numberedFrame(8, 500)), 0, {}), StitchCanvas::PasteResult::pasted);
    // Ten rows left: the first ten after the top band go in.
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(8, 500)), 480, {20, 30}),
              StitchCanvas::PasteResult::truncated);
    EXPECT_EQ(canvas->filledRows(), 510);
    EXPECT_TRUE(canvas->isFull());
    EXPECT_EQ(frameRowAt(*canvas, 500), 20);
    EXPECT_EQ(frameRowAt(*canvas, 509), 29);
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(8, 500)), 600, {}), StitchCanvas::PasteResult::noRoom);
}

TEST(StitchCanvas, ImageOnlyUpTo65535Rows) {
    auto canvas = makeCanvas(1, 70000);
    ASSERT_TRUE(canvas);
    auto none = canvas->makeImage(PixelScale::x1);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    QTemporaryDir dir;
    EXPECT_EQ(canvas->writePNG(dir.filePath("empty.png").toStdString()),
              std::unexpected(PNGEncodingError::invalidSize()));

    const QImage tall = numberedFrame(1, 65535);
    ASSERT_EQ(canvas->paste(viewOf(tall), 0, {}), StitchCanvas::PasteResult::pasted);
    auto image = canvas->makeImage(PixelScale::x1);
    ASSERT_TRUE(image && *image);
    EXPECT_EQ((*image)->qImage(), tall);
    EXPECT_EQ((*image)->pixelScale(), PixelScale::x1);

    ASSERT_EQ(canvas->paste(viewOf(numberedFrame(1, 1)), 65535, {}), StitchCanvas::PasteResult::pasted);
    auto tooTall = canvas->makeImage(PixelScale::x1);
    ASSERT_TRUE(tooTall);
    EXPECT_FALSE(*tooTall);

    // The same rows reach a PNG file instead.
    const auto path = dir.filePath("tall.png").toStdString();
    ASSERT_TRUE(canvas->writePNG(path));
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&decoded, path.c_str()));
    decoded.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
    ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr));
    ASSERT_EQ(decoded.height, 65536u);
    EXPECT_EQ(0, std::memcmp(pixels.data(), tall.constBits(), 65535 * 4));
    EXPECT_EQ(pixels[65535 * 4 + 1], 0); // the last paste's frame row 0
    EXPECT_EQ(pixels[65535 * 4 + 3], 255);
}

TEST(StitchCanvas, PNGHasAlphaOnlyWhenARowNeedsIt) {
    struct Case {
        const char* name;
        int translucentRow; // -1 for none
        int colourType;     // IHDR byte 9: 2 is RGB, 6 RGBA
    };
    const Case cases[] = {{"opaque frames", -1, 2}, {"one translucent pixel", 777, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = makeCanvas(24, 2000);
        ASSERT_TRUE(canvas);
        QImage frame = numberedFrame(24, 900);
        ASSERT_EQ(canvas->paste(viewOf(frame), 0, {}), StitchCanvas::PasteResult::pasted);
        if (c.translucentRow >= 0) frame.scanLine(c.translucentRow - 600)[4 * 5 + 3] = 200;
        ASSERT_EQ(canvas->paste(viewOf(frame), 600, {}), StitchCanvas::PasteResult::pasted);

        QTemporaryDir dir;
        const auto path = dir.filePath("page.png").toStdString();
        ASSERT_TRUE(canvas->writePNG(path));
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
        EXPECT_EQ((image.format & PNG_FORMAT_FLAG_ALPHA) != 0, c.colourType == 6);
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        ASSERT_EQ(image.height, 1500u);
        // Row for row what the canvas holds, alpha included.
        for (std::int64_t y = 0; y < 1500; ++y) {
            ASSERT_TRUE(canvas->withRow(y, [&](std::span<const std::uint8_t> bytes) {
                EXPECT_EQ(0, std::memcmp(bytes.data(), pixels.data() + y * 24 * 4, bytes.size()))
                    << "row " << y;
            }));
        }
    }
}

TEST(StitchCanvas, RefusedSpaceIsAnErrorNotAFault) {
    bool diskFull = false, unreadable = false;
    auto canvas = makeCanvas(64, 100000, [&](int, std::int64_t, std::int64_t, bool forWriting) {
        if (forWriting) return diskFull ? ENOSPC : 0;
        return unreadable ? EIO : 0;
    });
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->paste(viewOf(numberedFrame(64, 300)), 0, {}), StitchCanvas::PasteResult::pasted);

    diskFull = true;
    // Far below the mapped window, so the canvas has to map (and reserve) a new one.
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(64, 300)), 50000, {}),
              StitchCanvas::PasteResult::mappingFailed);
    EXPECT_EQ(canvas->filledRows(), 300);
    EXPECT_EQ(canvas->lastError(), std::string(std::strerror(ENOSPC)));
    EXPECT_EQ(StitchCanvasError::couldNotAllocate(std::strerror(ENOSPC)).message(),
              std::string("Could not reserve scratch space: ") + std::strerror(ENOSPC));

    // What was pasted stays readable on the full disk, but a window mapped for reading takes no writes.
    EXPECT_EQ(frameRowAt(*canvas, 299), 299);
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(64, 10)), 290, {}),
              StitchCanvas::PasteResult::mappingFailed);
    EXPECT_EQ(frameRowAt(*canvas, 290), 290);
    diskFull = false;
    EXPECT_EQ(canvas->paste(viewOf(numberedFrame(64, 10)), 290, {}), StitchCanvas::PasteResult::pasted);
    EXPECT_EQ(frameRowAt(*canvas, 290), 0);

    // A row that cannot be mapped fails reading back with the canvas's error instead of making rows up.
    unreadable = true;
    ASSERT_EQ(canvas->paste(viewOf(numberedFrame(64, 10)), 60000, {}), StitchCanvas::PasteResult::pasted);
    const auto expected = StitchCanvasError::couldNotAllocate(std::strerror(EIO));
    bool called = false;
    EXPECT_EQ(canvas->withRow(10, [&](auto) { called = true; }), std::unexpected(expected));
    EXPECT_FALSE(called);
    EXPECT_EQ(canvas->makeImage(PixelScale::x1), std::unexpected(expected));
    QTemporaryDir dir;
    const auto written = canvas->writePNG(dir.filePath("unreadable.png").toStdString());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), expected.message());
}

// A file-size limit for the length of a test. A write past it fails with EFBIG, as in the program, which
// ignores the signal that would otherwise end it.
class FileSizeLimit final {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    [[nodiscard]] bool isSet() const { return set_; }

private:
    rlimit saved_{};
    void (*handler_)(int);
    bool set_ = false;
};

// The scratch file grows with the rows placed: a canvas for 200,000 rows of 800 pixels (640 MB) starts
// under a 4 MiB limit, takes frames up to it, then fails the frame that meets it and keeps the rows before.
TEST(StitchCanvas, AFileSizeLimitIsMetWhereThePageReachesIt) {
    const FileSizeLimit limit(4 << 20);
    ASSERT_TRUE(limit.isSet());
    auto created = StitchCanvas::create(800, 200'000, 1 << 20);
    ASSERT_TRUE(created) << created.error().message();
    StitchCanvas& canvas = **created;
    const QImage frame = numberedFrame(800, 300); // 960,000 bytes
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held frames" : "pasted frames");
        std::int64_t row = 0; // the held frames go over the pasted ones again, then on
        StitchCanvas::PasteResult result = StitchCanvas::PasteResult::pasted;
        int pasted = 0;
        while (result == StitchCanvas::PasteResult::pasted && pasted < 10) {
            result =
                held ? canvas.pasteHeld(framePixels(frame), row, {}) : canvas.paste(viewOf(frame), row, {});
            if (result == StitchCanvas::PasteResult::pasted) row += 300, ++pasted;
        }
        EXPECT_EQ(pasted, 4); // 4 × 960,000 bytes fit in 4 MiB, a fifth frame does not
        EXPECT_EQ(result, StitchCanvas::PasteResult::mappingFailed);
        EXPECT_EQ(canvas.lastError(), std::string(std::strerror(EFBIG)));
        EXPECT_EQ(canvas.filledRows(), 1200);
        EXPECT_EQ(frameRowAt(canvas, 1199), 299);
    }
}

} // namespace
} // namespace kp
