#pragma once

#include <QImage>

#include <cstdint>
#include <random>
#include <vector>

namespace kp::test {

// A tall synthetic web page as a scrolled window shows it: scrolling content (text-like lines, pictures,
// blank stretches, runs of repeated rows) between an optional fixed header and footer. All pixels opaque,
// RGBA premultiplied, generated from a seed so that every run sees the same page.
enum class PageLayout {
    article, // lines of text, pictures, rules and short blank stretches on grainy paper
    blocks,  // look-alike boxes of text between flat stretches, alternately white and light gray
    // text on white paper in blocks, each under a faint rule (about 2.5 gray levels off white), between
    // white stretches of one, three and two times the blank rows in turn
    stretches,
    // a terminal's scrollback: numbered lines 1, 2, 3 … of dark pixel digits at the left of a wide white
    // area, one line every `lineRows` rows; neighbouring lines differ in a digit or two only
    terminal,
};

struct PageOptions {
    PageLayout layout = PageLayout::article;
    int width = 480;
    int contentHeight = 3000;
    int headerRows = 0;
    int footerRows = 0;
    unsigned seed = 1;
    // A stretch of list cells with this period, built so that every cell has the same 32 column-bucket
    // means but different pixels: the descriptors see a perfect repeat that the pixels do not confirm.
    int repeatingFrom = -1;
    int repeatingRows = 0;
    int repeatingPeriod = 40;
    // Article: rows from 40 up to this one are flat white paper, without grain: a first screen that is
    // mostly blank below its title.
    int flatStartRows = 0;
    // Blocks and stretches: the flat stretch after every box and the box height.
    int blankRows = 800;
    int blockRows = 160;
    // Blocks: the first box's height when above 0 (a title over the page's first flat stretch).
    int firstBlockRows = 0;
    // Blocks: a row this far into every flat stretch, `faintLevels` gray levels darker than the stretch: a
    // faint line that agrees with flat rows at many offsets.
    int faintRow = -1;
    int faintLevels = 3;
    // Terminal: rows per line; the digits' cells grow with it (13 rows: 6 × 13 cells, as a fixed font).
    int lineRows = 13;
    // A navigation column this wide at the left and the right: items of text on a light ground, with a
    // border on its inner side. It stays put beside the content between the bars, or with `columnsScroll`
    // it is part of the content and scrolls with it.
    int leftColumn = 0;
    int rightColumn = 0;
    bool columnsScroll = false;
    // Above this row the columns show a thin rule every 30 rows in place of items, the same picture
    // wherever the page stands by whole numbers of rules: their first items come into view late.
    int columnItemsFrom = 0;
};

class SyntheticPage {
public:
    explicit SyntheticPage(const PageOptions& options);

    [[nodiscard]] int width() const { return options_.width; }
    [[nodiscard]] const QImage& content() const { return content_; }
    [[nodiscard]] const PageOptions& options() const { return options_; }
    [[nodiscard]] const QImage& header() const { return header_; }
    [[nodiscard]] const QImage& footer() const { return footer_; }
    // The left side column, as tall as the content; a fixed one shows its top rows in every frame.
    [[nodiscard]] const QImage& leftColumnImage() const { return left_; }

    // The window scrolled so that content row `scroll` is the first below the header; `noise` adds up to
    // ± that many levels to every colour component, differently for every seed.
    [[nodiscard]] QImage frame(int scroll, int viewportHeight, int noise = 0, unsigned noiseSeed = 0) const;

    // What a perfect stitch of frames from scroll 0 to `lastScroll` shows: the header once, then the content
    // down to the bottom of the last viewport. Columns that stay put show once, beside the first viewport,
    // and below it their ground and border only.
    [[nodiscard]] QImage expectedStitch(int lastScroll, int viewportHeight) const;

private:
    void makeContent(std::mt19937& random);

    PageOptions options_;
    QImage header_, footer_, content_;
    QImage left_, right_; // the side columns, as tall as the content
};

// The first row at which two images differ, or -1 when they are equal in size and pixels (within
// `tolerance` levels per component).
[[nodiscard]] int firstDifferentRow(const QImage& a, const QImage& b, int tolerance = 0);

} // namespace kp::test
