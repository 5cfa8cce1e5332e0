#include "KPStitch/StitchSession.h"
#include "KPStitch/StitchVerifier.h"

#include "SyntheticPage.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>

namespace kp {
namespace {

using test::PageOptions;
using test::SyntheticPage;

std::string describe(const StitchFrameOutcome& outcome) {
    struct {
        std::string operator()(const StitchFrame::Appended& a) const {
            return "appended " + std::to_string(a.offset);
        }
        std::string operator()(const StitchFrame::Unreliable& u) const {
            return "unreliable: " + u.reason.message();
        }
        std::string operator()(const StitchFrame::Buffered&) const { return "buffered"; }
        std::string operator()(const StitchFrame::ReachedEnd&) const { return "end"; }
    } visitor;
    return std::visit(visitor, outcome);
}

std::unique_ptr<StitchSession> start(const QImage& first, const StitchConfiguration& configuration = {},
                                     StitchSession::Scratch scratch = {}) {
    auto session = StitchSession::create(first, PixelScale::x2, configuration, std::move(scratch));
    EXPECT_TRUE(session);
    return session ? std::move(*session) : nullptr;
}

QImage stitchedImage(StitchSession& session) {
    auto image = session.makeImage();
    if (!image || !*image) return {};
    EXPECT_EQ((*image)->pixelScale(), PixelScale::x2);
    return (*image)->qImage();
}

struct Scenario {
    const char* name;
    PageOptions page;
    int viewport;
    std::vector<int> scrolls;          // the window's scroll position at every frame
    std::vector<std::string> outcomes; // of every frame after the first
    int lastPlaced;                    // scroll position of the last frame that ends up on the canvas
    StickyBands bands = StickyBands::none;
    int noise = 0;
    std::optional<std::int64_t> expectedStep = std::nullopt;
    bool warnsOfRepeats = false;
    bool findsColumns = false; // columns that stay put at the sides
    // Frames the capture adds as moved by a step, as it does with the same blank picture again: by the
    // step measured so far, else the one asked for.
    std::vector<std::size_t> movedFrames = {};
};

std::vector<Scenario> scenarios() {
    PageOptions plain;
    PageOptions banded;
    banded.headerRows = 60;
    banded.footerRows = 40;
    PageOptions repeating;
    repeating.repeatingFrom = 0;
    repeating.repeatingRows = 3000;
    PageOptions blocks;
    blocks.layout = test::PageLayout::blocks;
    blocks.contentHeight = 900 + 4 * 600 + 27;
    PageOptions bandedToTheEnd = banded;
    bandedToTheEnd.contentHeight = 800 + 4 * 300 + 13;
    PageOptions blocksBars = blocks;
    blocksBars.headerRows = 60;
    blocksBars.footerRows = 40;
    blocksBars.contentHeight = 800 + 4 * 600 + 27;
    PageOptions flatStart;
    flatStart.flatStartRows = 850;
    // A faint rule comes into view alone below a white overlap: one row that agrees with white paper at
    // many offsets, which must not win over the expected step.
    PageOptions stretches;
    stretches.layout = test::PageLayout::stretches;
    stretches.blankRows = 1870; // the second rule comes into view alone at the frame of scroll 1200
    stretches.blockRows = 200;
    stretches.contentHeight = 2700;
    // A terminal's scrollback: line numbers at the left of a wide area, each line a digit or two off its
    // neighbours, so that whole-row means barely change however far the page moved.
    PageOptions terminal;
    terminal.layout = test::PageLayout::terminal;
    terminal.width = 1920;
    terminal.contentHeight = 1000 * 13;
    PageOptions terminalScale2 = terminal;
    terminalScale2.width = 1200;
    terminalScale2.lineRows = 26;
    terminalScale2.contentHeight = 1000 * 26;
    // Tall boxes between flat gray stretches, with one faint row in each stretch; the step asked of the
    // page is 10 rows off what it really moves, as a wheel click's distance rounded can be.
    PageOptions faint;
    faint.layout = test::PageLayout::blocks;
    faint.blockRows = 700;
    faint.blankRows = 800;
    faint.faintRow = 600;
    faint.contentHeight = 3600 + 900;
    PageOptions faintTaller = faint;
    faintTaller.blankRows = 1200;
    faintTaller.faintRow = 900;
    faintTaller.contentHeight = 3600 + 900;
    // A documentation page whose navigation column stays put while the content beside it scrolls.
    PageOptions navigation;
    navigation.width = 720;
    navigation.leftColumn = 220;
    PageOptions navigationBars = banded;
    navigationBars.width = 720;
    navigationBars.leftColumn = 200;
    navigationBars.rightColumn = 90;
    PageOptions scrollingColumn = navigation;
    scrollingColumn.columnsScroll = true;
    // The same column beside a first screen that is blank below its title: the first frames show nothing
    // of the content moving.
    PageOptions navigationBlankStart = navigation;
    navigationBlankStart.flatStartRows = 1000;
    // A column that scrolls with the page beside a blank start, with nothing but evenly spaced rules until
    // its first items come into view below the first frames: it looks fixed until then, and is kept on
    // trust as a fixed one.
    PageOptions scrollingColumnBlankStart = navigation;
    scrollingColumnBlankStart.columnsScroll = true;
    scrollingColumnBlankStart.flatStartRows = 1000;
    scrollingColumnBlankStart.columnItemsFrom = 1250;
    // A title above a flat gray stretch of one viewport, then three, with one faint row in it; the step
    // asked of the page is 40 rows off what it really moves.
    PageOptions flatFirst;
    flatFirst.layout = test::PageLayout::blocks;
    flatFirst.firstBlockRows = 100;
    flatFirst.blankRows = 900;
    flatFirst.faintRow = 700;
    flatFirst.contentHeight = 2400 + 900;
    PageOptions flatFirstTaller = flatFirst;
    flatFirstTaller.firstBlockRows = 250;
    flatFirstTaller.blankRows = 2700;
    flatFirstTaller.faintRow = 850; // in the second frame only: the third and fourth show the same
    flatFirstTaller.contentHeight = 3000 + 900;
    return {
        {"a navigation column that stays put at the left",
         navigation,
         600,
         {0, 200, 400, 600, 800, 1000},
         {"buffered", "appended 200", "appended 200", "appended 200", "appended 200"},
         1000,
         StickyBands::none,
         0,
         std::nullopt,
         false,
         true},
        {"a fixed header and footer, and columns that stay put at both sides",
         navigationBars,
         600,
         {0, 120, 350, 440, 740, 800},
         {"buffered", "appended 230", "appended 90", "appended 300", "appended 60"},
         800,
         {60, 40},
         0,
         std::nullopt,
         false,
         true},
        {"a navigation column beside a blank start",
         navigationBlankStart,
         600,
         {0, 300, 600, 900, 1200, 1500},
         {"buffered", "buffered", "appended 300", "appended 300", "appended 300"},
         1500,
         StickyBands::none,
         0,
         280,
         false,
         true},
        {"a side column that scrolls with the page, only even rules beside a blank start",
         scrollingColumnBlankStart,
         600,
         {0, 300, 600, 900, 1200, 1500},
         {"buffered", "buffered", "appended 300", "appended 300", "appended 300"},
         1500,
         StickyBands::none,
         0,
         280},
        {"a side column that scrolls with the page",
         scrollingColumn,
         600,
         {0, 200, 400, 600, 800},
         {"buffered", "appended 200", "appended 200", "appended 200"},
         800},
        {"a first flat stretch of one viewport, the step asked off the real one",
         flatFirst,
         900,
         {0, 600, 1200, 1800, 2400},
         {"buffered", "buffered", "appended 600", "appended 600"},
         2400,
         StickyBands::none,
         0,
         640},
        {"a first flat stretch of three viewports, the same picture twice",
         flatFirstTaller,
         900,
         {0, 600, 1200, 1800, 2400, 3000},
         {"buffered", "buffered", "buffered", "buffered", "appended 600"},
         3000,
         StickyBands::none,
         0,
         640,
         false,
         false,
         {3}},
        {"a join inside a flat stretch with one faint row",
         faint,
         900,
         {0, 600, 1200, 1800, 2400, 3000, 3600},
         {"buffered", "appended 600", "appended 600", "appended 600", "appended 600", "appended 600"},
         3600,
         StickyBands::none,
         0,
         610},
        {"joins inside a flat stretch taller than the frame, with one faint row",
         faintTaller,
         900,
         {0, 600, 1200, 1800, 2400, 3000, 3600},
         {"buffered", "appended 600", "appended 600", "appended 600", "appended 600", "appended 600"},
         3600,
         StickyBands::none,
         0,
         590},
        {"short lines in a wide area",
         terminal,
         650,
         {0, 260, 520, 780, 1040, 1300, 1560},
         {"buffered", "appended 260", "appended 260", "appended 260", "appended 260", "appended 260"},
         1560,
         StickyBands::none,
         0,
         260,
         true},
        {"short lines in a wide area at scale 2, five lines a step",
         terminalScale2,
         1300,
         {0, 130, 260, 390, 520, 650},
         {"buffered", "appended 130", "appended 130", "appended 130", "appended 130"},
         650,
         StickyBands::none,
         0,
         130,
         true},
        {"steady scrolling",
         plain,
         600,
         {0, 200, 400, 600, 800, 1000},
         {"buffered", "appended 200", "appended 200", "appended 200", "appended 200"},
         1000},
        {"varied steps",
         plain,
         600,
         {0, 120, 350, 440, 740, 800, 980},
         {"buffered", "appended 230", "appended 90", "appended 300", "appended 60", "appended 180"},
         980},
        {"a frame that did not move",
         plain,
         600,
         {0, 200, 400, 400, 600},
         {"buffered", "appended 200", "end", "appended 200"},
         600},
        {"the end of the page",
         plain,
         600,
         {0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2400},
         {"buffered", "appended 300", "appended 300", "appended 300", "appended 300", "appended 300",
          "appended 300", "appended 300", "end"},
         2400},
        {"noise",
         plain,
         600,
         {0, 250, 500, 750},
         {"buffered", "appended 250", "appended 250"},
         750,
         StickyBands::none,
         3},
        {"a fixed header and footer",
         banded,
         600,
         {0, 190, 380, 570, 760},
         {"buffered", "appended 190", "appended 190", "appended 190"},
         760,
         {60, 40}},
        {"repeating cells with the expected step",
         repeating,
         600,
         {0, 120, 240, 360, 480},
         {"buffered", "appended 120", "appended 120", "appended 120"},
         480,
         StickyBands::none,
         0,
         120,
         true},
        // The correlator's repeat fails on the pixels; searching every offset finds the real step.
        {"repeating cells the pixels do not confirm",
         repeating,
         600,
         {0, 120, 240},
         {"buffered", "appended 120"},
         240,
         StickyBands::none,
         0,
         std::nullopt,
         true},
        // Overlaps that are all flat rows wait for the first join that shows the step; the short last one is
        // found by searching.
        {"flat stretches taller than the overlap, look-alike boxes, a short last step",
         blocks,
         900,
         {0, 600, 1200, 1800, 2400, 2427},
         {"buffered", "buffered", "appended 600", "appended 600", "appended 27"},
         2427,
         StickyBands::none,
         0,
         600},
        {"fixed bars and a short last step",
         bandedToTheEnd,
         900,
         {0, 300, 600, 900, 1200, 1213},
         {"buffered", "appended 300", "appended 300", "appended 300", "appended 13"},
         1213,
         {60, 40},
         0,
         300},
        {"fixed bars over flat stretches and look-alike boxes",
         blocksBars,
         900,
         {0, 600, 1200, 1800, 2400, 2427},
         {"buffered", "buffered", "appended 600", "appended 600", "appended 27"},
         2427,
         {60, 40},
         0,
         600},
        {"white stretches of one to three frames between blocks under faint rules",
         stretches,
         900,
         {0, 600, 1200, 1800},
         {"buffered", "buffered", "buffered"},
         1800,
         StickyBands::none,
         0,
         600},
        {"a first screen mostly flat",
         flatStart,
         900,
         {0, 600, 1200, 1800},
         {"buffered", "appended 600", "appended 600"},
         1800,
         StickyBands::none,
         0,
         600},
    };
}

// Each scenario three times: the session converts the frames to gray itself, or is handed the gray rows
// the capture already made of them, to copy or to keep.
TEST(StitchSession, StitchesThePagePixelForPixel) {
    enum class Gray { converted, copied, handedOver };
    for (const Gray gray : {Gray::converted, Gray::copied, Gray::handedOver})
        for (const Scenario& s : scenarios()) {
            SCOPED_TRACE(std::string(s.name) + (gray == Gray::copied       ? ", gray copied"
                                                : gray == Gray::handedOver ? ", gray handed over"
                                                                           : ""));
            const SyntheticPage page(s.page);
            StitchConfiguration configuration;
            configuration.expectedStep = s.expectedStep;
            auto session = start(page.frame(s.scrolls[0], s.viewport, s.noise, 100), configuration);
            ASSERT_TRUE(session);
            std::vector<std::string> outcomes;
            for (std::size_t i = 1; i < s.scrolls.size(); ++i) {
                const QImage frame = page.frame(s.scrolls[i], s.viewport, s.noise, 100 + unsigned(i));
                const GrayFrame frameGray = *GrayFrame::from(frame);
                GrayFrame handed = frameGray;
                const bool moved = std::ranges::find(s.movedFrames, i) != s.movedFrames.end();
                const StitchFrameOutcome outcome =
                    moved                     ? session->addMoved(frame,
                                                                  session->measuredStep().value_or(s.expectedStep.value_or(0)))
                    : gray == Gray::converted ? session->add(frame)
                    : gray == Gray::copied    ? session->add(frame, frameGray)
                                              : session->add(frame, std::move(handed));
                outcomes.push_back(describe(outcome));
                // What the next frame is compared with, as the capture loop reads it.
                if (std::holds_alternative<StitchFrame::Appended>(outcome) ||
                    std::holds_alternative<StitchFrame::Buffered>(outcome)) {
                    EXPECT_EQ(session->latestGray(), frameGray) << "frame " << i;
                }
            }
            EXPECT_EQ(outcomes, s.outcomes);

            const StitchResult result = session->finish();
            EXPECT_EQ(result.stickyBands, s.bands);
            EXPECT_EQ(!result.stickyColumns.isEmpty(), s.findsColumns)
                << result.stickyColumns.left << ", " << result.stickyColumns.right;
            const QImage expected = page.expectedStitch(s.lastPlaced, s.viewport);
            EXPECT_EQ(result.rows, expected.height());
            EXPECT_EQ(result.width, page.width());
            EXPECT_EQ(result.frameCount, static_cast<std::int64_t>(result.offsets.size()) + 1);
            EXPECT_EQ(test::firstDifferentRow(stitchedImage(*session), expected, s.noise), -1);
            // A look-alike stretch is named by where its join lies on the page, below the first frame,
            // never at row 0; it leaves the page whole.
            std::vector<std::string> repeats;
            std::copy_if(result.warnings.begin(), result.warnings.end(), std::back_inserter(repeats),
                         [](const std::string& w) { return w.starts_with("Rows near row "); });
            EXPECT_EQ(!repeats.empty(), s.warnsOfRepeats);
            for (const std::string& repeat : repeats) {
                const std::int64_t row = std::stoll(repeat.substr(std::string("Rows near row ").size()));
                EXPECT_GE(row, s.viewport - static_cast<std::int64_t>(s.bands.bottom)) << repeat;
                EXPECT_LE(row, result.rows) << repeat;
            }
            EXPECT_EQ(result.incomplete, std::nullopt);
        }
}

class StitchSessionEdges : public ::testing::Test {
protected:
    SyntheticPage page{PageOptions{}};
    QImage at(int scroll) const { return page.frame(scroll, 600); }
};

TEST_F(StitchSessionEdges, BufferingAndFlushing) {
    auto session = start(at(0));
    EXPECT_EQ(describe(session->add(at(200))), "buffered");
    EXPECT_EQ(session->frameCount(), 0);
    EXPECT_EQ(describe(session->add(at(400))), "appended 200");
    EXPECT_EQ(session->frameCount(), 3);
    EXPECT_EQ(session->documentOffset(), 400);

    StitchConfiguration one;
    one.stickyDetectionFrames = 1;
    auto eager = start(at(0), one);
    EXPECT_EQ(describe(eager->add(at(150))), "appended 150"); // two frames are always buffered

    // The third frame did not move: frames 1 and 2 are placed, then the end is reported.
    auto stopped = start(at(0));
    EXPECT_EQ(describe(stopped->add(at(200))), "buffered");
    EXPECT_EQ(describe(stopped->add(at(200))), "end");
    const StitchResult result = stopped->finish();
    EXPECT_EQ(result.frameCount, 2);
    EXPECT_EQ(result.offsets, std::vector<std::int64_t>{200});
    EXPECT_EQ(result.rows, 800);
}

// A gray frame of another size than the session's frames is not taken: the frame is converted afresh. The
// buffer of a gray frame the session replaced comes back, sized for the next frame.
TEST_F(StitchSessionEdges, HandedOverGrayFrames) {
    auto session = start(at(0));
    ASSERT_TRUE(session);
    EXPECT_EQ(describe(session->add(at(150), *GrayFrame::from(page.frame(150, 500)))), "buffered");
    EXPECT_EQ(session->latestGray(), *GrayFrame::from(at(150)));
    EXPECT_TRUE(session->takeSpareGray().empty()); // buffered frames keep theirs
    EXPECT_EQ(describe(session->add(at(300), *GrayFrame::from(at(300)))), "appended 150");
    EXPECT_EQ(describe(session->add(at(450), *GrayFrame::from(at(450)))), "appended 150");
    const std::vector<std::uint8_t> spare = session->takeSpareGray();
    EXPECT_GE(spare.capacity(), static_cast<std::size_t>(page.width() * 600));
    EXPECT_TRUE(session->takeSpareGray().empty());
    EXPECT_EQ(session->finish().rows, 1050);
}

TEST_F(StitchSessionEdges, FinishingEarly) {
    auto single = start(at(0));
    StitchResult result = single->finish();
    EXPECT_EQ(result.rows, 600);
    EXPECT_EQ(result.frameCount, 1);
    EXPECT_FALSE(result.isEmpty());

    auto two = start(at(0));
    EXPECT_EQ(describe(two->add(at(100))), "buffered");
    two->note("Stopped early: by hand");
    result = two->finish();
    EXPECT_EQ(result.frameCount, 2);
    EXPECT_EQ(result.rows, 700);
    EXPECT_EQ(result.warnings, std::vector<std::string>{"Stopped early: by hand"});
    EXPECT_EQ(test::firstDifferentRow(stitchedImage(*two), page.expectedStitch(100, 600)), -1);
}

TEST_F(StitchSessionEdges, RejectedFramesChangeNothing) {
    auto session = start(at(0));
    EXPECT_EQ(describe(session->add(page.frame(0, 599))),
              "unreliable: The window changed size during the capture.");
    EXPECT_EQ(describe(session->add(at(200))), "buffered");
    EXPECT_EQ(describe(session->add(at(400))), "appended 200");
    // Content from far down the page shares nothing with the last frame.
    const auto lost = describe(session->add(at(2000)));
    EXPECT_TRUE(lost ==
                "unreliable: The page changed or moved too far between two frames, so the next part could "
                "not be joined to the part before it.")
        << lost;
    EXPECT_EQ(session->offsets(), (std::vector<std::int64_t>{200, 200}));
    EXPECT_EQ(describe(session->add(at(600))), "appended 200");
    EXPECT_EQ(session->documentOffset(), 600);
}

TEST_F(StitchSessionEdges, UnreadableFirstFrame) {
    auto session = StitchSession::create(QImage(), PixelScale::x1);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message(), "The capture area is too small to stitch.");
}

TEST_F(StitchSessionEdges, FailedPasteIsAnUnreliableFrame) {
    bool diskFull = false;
    StitchSession::Scratch scratch;
    scratch.windowBytes = 0; // the smallest window: 2,048 rows, so that pastes soon need a new one
    scratch.reservation = [&](int, std::int64_t, std::int64_t, bool forWriting) {
        return forWriting && diskFull ? ENOSPC : 0;
    };
    auto session = start(at(0), {}, std::move(scratch));
    for (int scroll = 200; scroll <= 1400; scroll += 200)
        session->add(at(scroll));
    ASSERT_EQ(session->frameCount(), 8);

    // The frame at 1600 reaches past the first window of 2,048 rows.
    diskFull = true;
    EXPECT_EQ(describe(session->add(at(1600))),
              std::string("unreliable: Could not reserve scratch space: ") + std::strerror(ENOSPC));
    EXPECT_EQ(session->frameCount(), 8);
    EXPECT_EQ(session->documentOffset(), 1400);
    EXPECT_EQ(session->offsets().size(), 7u);
    EXPECT_EQ(session->canvas().filledRows(), 2000);

    diskFull = false;
    EXPECT_EQ(describe(session->add(at(1600))), "appended 200");
    EXPECT_EQ(describe(session->add(at(1800))), "appended 200");
    session->finish();
    EXPECT_EQ(test::firstDifferentRow(stitchedImage(*session), page.expectedStitch(1800, 600)), -1);
}

TEST_F(StitchSessionEdges, AFullCanvasStopsWithAWarning) {
    StitchConfiguration small;
    small.maximumRows = 900;
    auto session = start(at(0), small);
    EXPECT_EQ(describe(session->add(at(200))), "buffered");
    EXPECT_EQ(describe(session->add(at(400))), "appended 200"); // only 500 of its 600 rows fit
    EXPECT_EQ(describe(session->add(at(600))), "unreliable: The capture reached its limit of 900 rows.");
    const StitchResult result = session->finish();
    EXPECT_EQ(result.rows, 900);
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{
                  "The capture reached its limit of 900 rows; the rest of the page was left out."});
    EXPECT_EQ(result.incomplete, result.warnings.front());
    const QImage expected = page.expectedStitch(400, 600).copy(0, 0, page.width(), 900);
    EXPECT_EQ(test::firstDifferentRow(stitchedImage(*session), expected), -1);
}

// Rows that look the same in gray can differ in colour: the alignment cannot tell them apart, yet the
// stitched row must be the colour of the last frame that shows it. Frames at 0, 200, 400 and 600: page row
// 500 is last shown by the third frame, page row 700 by the fourth.
TEST_F(StitchSessionEdges, TheLastFrameGivesTheColourOfRowsEqualInGray) {
    const QRgb gray = qRgb(77, 77, 77), red = qRgb(255, 0, 0), green = qRgb(0, 131, 0); // all gray 77
    const auto paint = [](QImage& image, int row, QRgb colour) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, row, colour);
    };
    for (auto format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied}) {
        SCOPED_TRACE(format);
        std::vector<QImage> frames;
        for (int scroll : {0, 200, 400, 600})
            frames.push_back(at(scroll).convertToFormat(format));
        paint(frames[1], 300, gray); // page row 500
        paint(frames[2], 100, red);
        paint(frames[1], 500, gray); // page row 700
        paint(frames[2], 300, red);
        paint(frames[3], 100, green);
        auto session = start(frames[0]);
        std::vector<std::string> outcomes;
        for (std::size_t i = 1; i < frames.size(); ++i)
            outcomes.push_back(describe(session->add(frames[i])));
        ASSERT_EQ(outcomes, (std::vector<std::string>{"buffered", "appended 200", "appended 200"}));
        ASSERT_EQ(session->finish().rows, 1200);

        QImage expected = page.expectedStitch(600, 600);
        paint(expected, 500, red);
        paint(expected, 700, green);
        EXPECT_EQ(test::firstDifferentRow(stitchedImage(*session), expected), -1);
    }
}

TEST_F(StitchSessionEdges, WritesTheStitchedRowsAsPNG) {
    auto session = start(at(0));
    for (int scroll : {200, 400, 600})
        session->add(at(scroll));
    session->finish();
    QTemporaryDir dir;
    const auto path = dir.filePath("Capture.png").toStdString();
    ASSERT_TRUE(session->writePNG(path));
    QImage written(QString::fromStdString(path));
    EXPECT_EQ(test::firstDifferentRow(written, page.expectedStitch(600, 600)), -1);
}

TEST(StitchSession, AStillFrameAmongTheBufferedOnesDoesNotDropTheRest) {
    // The second frame differs from the first only where the session looks past (it is still between
    // the bands), the third has scrolled: the third must be placed against the first.
    PageOptions options;
    options.width = 480;
    options.contentHeight = 1000;
    options.seed = 7;
    const QImage page =
        SyntheticPage(options).content().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    auto frame = [&](int at) { return page.copy(0, at, page.width(), 600); };
    auto session = StitchSession::create(frame(0), PixelScale(1.0));
    ASSERT_TRUE(session);
    EXPECT_EQ((*session)->add(frame(0)), StitchFrameOutcome(StitchFrame::Buffered{}));
    EXPECT_EQ((*session)->add(frame(100)), StitchFrameOutcome(StitchFrame::Appended{100}));
    EXPECT_EQ((*session)->frameCount(), 2);
    EXPECT_EQ((*session)->canvas().filledRows(), 700);
}

TEST(StitchSession, AFixedBarCutByTheAreaNeverCoversThePage) {
    // A header of text on a dark bar, a plain strip below the text and a border below that. The area's
    // top edge cuts it so that only its last rows show: one or two equal border rows are too few or too
    // plain to count as a band, and no more than the page may show of them at any seam.
    PageOptions options;
    options.headerRows = 24;
    options.contentHeight = 2000;
    const SyntheticPage page(options);
    const QImage content = page.content().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int width = page.width(), viewport = 600;
    for (const int borderRows : {1, 2}) {
        QImage bar(width, 27 + borderRows, QImage::Format_RGBA8888_Premultiplied);
        bar.fill(QColor(40, 40, 60));
        {
            QPainter painter(&bar);
            painter.drawImage(0, 0, page.header());
            painter.fillRect(0, 27, width, borderRows, QColor(150, 150, 150));
        }
        for (int visible = 1; visible <= borderRows + 3; ++visible) {
            SCOPED_TRACE(::testing::Message() << borderRows << " border rows, " << visible << " rows shown");
            const QImage cut = bar.copy(0, bar.height() - visible, width, visible);
            auto frame = [&](int scroll) {
                QImage shown(width, viewport, QImage::Format_RGBA8888_Premultiplied);
                QPainter painter(&shown);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(0, 0, cut);
                painter.drawImage(0, visible, content, 0, scroll, width, viewport - visible);
                return shown;
            };
            const std::vector<int> scrolls{0, 200, 400, 600, 800, 1000};
            auto session = start(frame(0));
            ASSERT_TRUE(session);
            for (std::size_t i = 1; i < scrolls.size(); ++i)
                (void)session->add(frame(scrolls[i]));
            const StitchResult result = session->finish();
            QImage expected(width, visible + scrolls.back() + viewport - visible,
                            QImage::Format_RGBA8888_Premultiplied);
            {
                QPainter painter(&expected);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(0, 0, cut);
                painter.drawImage(0, visible, content, 0, 0, width, expected.height() - visible);
            }
            EXPECT_EQ(result.rows, expected.height());
            EXPECT_EQ(test::firstDifferentRow(stitchedImage(*session), expected), -1);
        }
    }
}

TEST(StitchVerifier, Check) {
    const SyntheticPage page{PageOptions{}};
    const auto previous = *GrayFrame::from(page.frame(0, 600));
    const auto next = *GrayFrame::from(page.frame(150, 600));
    const OverlapCheck right = StitchVerifier::check(previous, next, 150, {}, 6.0, 600);
    EXPECT_TRUE(right.passed);
    EXPECT_EQ(right.error, 0.0);
    EXPECT_EQ(right.rows, 450);
    EXPECT_EQ(StitchVerifier::check(previous, next, 150, {}, 6.0, 100).rows, 100);
    EXPECT_FALSE(StitchVerifier::check(previous, next, 137, {}, 6.0, 600).passed);
    // Only the lowest rows of a long overlap show anything: the sampled rows must reach them.
    std::vector<std::uint8_t> pixels(8 * 1000, 0);
    std::mt19937 random(5);
    for (std::size_t i = 8 * 700; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> moved(pixels.begin() + 8 * 20, pixels.end());
    moved.resize(pixels.size(), 0);
    const GrayFrame tall(8, 1000, pixels), tallMoved(8, 1000, moved);
    EXPECT_TRUE(StitchVerifier::check(tall, tallMoved, 20, {}, 6.0, 600).passed);
    EXPECT_EQ(StitchVerifier::check(tall, tallMoved, 20, {}, 6.0, 600).rows, 600);
    EXPECT_FALSE(StitchVerifier::check(tall, tallMoved, 10, {}, 6.0, 600).passed);
    for (std::int64_t bad : {0, -5, 600}) {
        const OverlapCheck none = StitchVerifier::check(previous, next, bad, {}, 6.0, 600);
        EXPECT_FALSE(none.passed);
        EXPECT_EQ(none.rows, 0);
        EXPECT_TRUE(std::isinf(none.error));
    }
}

} // namespace
} // namespace kp
