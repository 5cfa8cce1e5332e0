/*
 * Draws fake scrolling pages that are the same on each run, the viewport pictures a capture of
 * them would give, and the stitched picture expected from those. The constructor renders header,
 * footer, side columns and content once from the seed; frame() and expectedStitch() then copy rows
 * out of these images, and firstDifferentRow() compares two pictures. The drawing helpers take
 * their generator by reference, so the order and number of draws decide the page: one draw more or
 * less changes what is drawn from that generator afterwards.
 */
#include "SyntheticPage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace kp::test {

namespace {

// A height of 0 or less gives a null image with width and height 0, which later checks rely on for
// absent bands and columns. The format stores R, G, B, A in that byte order on every platform, as
// setPixel() writes them.
QImage blankImage(int width, int height, QRgb colour) {
    QImage image(width, std::max(height, 0), QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor::fromRgba(colour));
    return image;
}

// Nothing is clipped here: callers keep x and y inside the image. Alpha is always 255, so plain
// and premultiplied colours are the same bytes.
void setPixel(QImage& image, int x, int y, int r, int g, int b) {
    std::uint8_t* p = image.scanLine(y) + 4 * x;
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    p[3] = 255;
}

// Lines of "words": runs of glyph cells with random strokes, 20 rows per line.
void drawText(QImage& image, int top, int lines, std::mt19937& random, int ink, int paper) {
    for (int line = 0; line < lines; ++line) {
        const int baseline = top + line * 20;
        int x = 8 + static_cast<int>(random() % 24);
        // The right edge is ragged by up to a third of the width, so the width must be at least 3
        // or the modulus would be 0.
        const int end = image.width() - 8 - static_cast<int>(random() % (image.width() / 3));
        while (x < end) {
            const int letters = 2 + static_cast<int>(random() % 8);
            for (int l = 0; l < letters && x + 7 < end; ++l, x += 8) {
                // Strokes lie in rows 4 to 15 of the 20, whatever the random shift, so blank rows
                // remain between lines.
                const int glyphTop = baseline + 4 + static_cast<int>(random() % 3);
                for (int gy = 0; gy < 10; ++gy) {
                    const int y = glyphTop + gy;
                    if (y < 0 || y >= image.height()) continue;
                    for (int gx = 0; gx < 6; ++gx) {
                        if (random() % 3 == 0) setPixel(image, x + gx, y, ink, ink, ink + 10);
                    }
                }
            }
            x += 8;
        }
        (void)paper;
    }
}

void drawPicture(QImage& image, int top, int height, std::mt19937& random) {
    const int left = 20 + static_cast<int>(random() % 40);
    const int right = image.width() - 20 - static_cast<int>(random() % 60);
    const int hue = static_cast<int>(random() % 200);
    for (int y = top; y < top + height && y < image.height(); ++y) {
        for (int x = left; x < right; ++x) {
            const int r = (x * 3 + y + hue) % 256;
            const int g = (y * 2 + hue * 3) % 256;
            const int b = ((x ^ y) + hue) % 256;
            setPixel(image, x, y, r, g, b);
        }
    }
    // A few blobs so that no two rows of the picture look alike.
    for (int blob = 0; blob < 12; ++blob) {
        const int bx = left + static_cast<int>(random() % std::max(1, right - left - 30));
        const int by = top + static_cast<int>(random() % std::max(1, height - 20));
        const int shade = static_cast<int>(random() % 256);
        for (int y = by; y < by + 20 && y < image.height(); ++y)
            for (int x = bx; x < bx + 30 && x < right; ++x)
                setPixel(image, x, y, shade, 255 - shade, shade / 2);
    }
}

QImage grainyPaper(int width, int height, std::mt19937& random);

// Cells whose pixels are shuffled within every column bucket: bucket sums stay, pixels change.
void drawRepeatingCells(QImage& image, int top, int rows, int period, std::mt19937& random) {
    QImage cell = grainyPaper(image.width(), period, random);
    // The cell's text gets a generator of its own, so however much text the cell holds, it costs
    // the shared one a single draw.
    std::mt19937 cellRandom(random());
    drawText(cell, 0, std::max(1, period / 20), cellRandom, 30, 250);
    for (int y = period - 2; y < period; ++y)
        for (int x = 0; x < cell.width(); ++x)
            setPixel(cell, x, y, 120, 120, 140);
    const int width = image.width();
    constexpr int buckets = 32;
    for (int y = top; y < top + rows && y < image.height(); ++y) {
        const std::uint8_t* source = cell.constScanLine((y - top) % period);
        std::uint8_t* target = image.scanLine(y);
        std::memcpy(target, source, static_cast<std::size_t>(width) * 4);
        for (int k = 0; k < buckets; ++k) {
            // Multiplying before dividing spreads the remainder, so the buckets cover all columns
            // without a gap: at width 100 the first three are 0-2, 3-5 and 6-8.
            const int begin = k * width / buckets, end = (k + 1) * width / buckets;
            // A Fisher-Yates shuffle of whole pixels that stays within the bucket, which is why
            // the bucket's sum is kept. It runs anew for each row, so repeats of the cell agree in
            // their sums while their pixels are in another order.
            for (int x = end - 1; x > begin; --x) {
                const int other = begin + static_cast<int>(random() % static_cast<unsigned>(x - begin + 1));
                std::swap_ranges(target + 4 * x, target + 4 * x + 4, target + 4 * other);
            }
        }
    }
}

// Paper with a faint grain: bucket means stay flat (no signal for the correlator), but no two rows of
// "blank" paper are equal pixel for pixel, as on a real page whose blank rows never line up by chance.
QImage grainyPaper(int width, int height, std::mt19937& random) {
    QImage image = blankImage(width, height, qRgba(255, 255, 255, 255));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int level = 235 + static_cast<int>(random() % 21);
            setPixel(image, x, y, level, level, level);
        }
    return image;
}

QImage makeBand(int width, int rows, std::mt19937& random, int shade) {
    QImage band = blankImage(width, rows, qRgba(shade, shade, shade + 20, 255));
    if (rows > 0) drawText(band, 0, std::max(1, rows / 20), random, 250, shade);
    return band;
}

void fillRows(QImage& image, int top, int rows, int left, int right, int r, int g, int b) {
    // Rows are clipped at both ends, and a zero or negative count draws nothing; left and right
    // are taken as they are and must lie inside the image.
    for (int y = std::max(top, 0); y < top + rows && y < image.height(); ++y)
        for (int x = left; x < right; ++x)
            setPixel(image, x, y, r, g, b);
}

// Boxes of the same size and colour, each with its own few lines of text, so that their column-bucket
// means look much alike while their pixels differ; between them flat stretches with no grain at all.
QImage blockPage(const PageOptions& options, std::mt19937& random) {
    QImage page = blankImage(options.width, options.contentHeight, qRgba(255, 255, 255, 255));
    int y = 0;
    // Each round moves y by the block and the blank below it, whose sum must be above 0 for the
    // loop to end.
    for (int block = 0; y < options.contentHeight; ++block) {
        const int rows =
            block == 0 && options.firstBlockRows > 0 ? options.firstBlockRows : options.blockRows;
        fillRows(page, y, rows, 16, options.width - 16, 90, 110, 150);
        fillRows(page, y + 3, rows - 6, 19, options.width - 19, 214, 226, 244);
        drawText(page, y + 10, std::max(1, (rows - 20) / 20), random, 30, 255);
        y += rows;
        const int shade = block % 2 == 0 ? 255 : 236;
        fillRows(page, y, options.blankRows, 0, options.width, shade, shade, shade + (shade < 255 ? 6 : 0));
        // A faintRow outside the stretch, such as -1, turns the faint line off. With faintLevels 2
        // the line is 253 on white, and on the tinted ground 234 with blue 240, so all channels
        // drop equally.
        if (options.faintRow >= 0 && options.faintRow < options.blankRows) {
            const int faint = shade - options.faintLevels;
            fillRows(page, y + options.faintRow, 1, 0, options.width, faint, faint,
                     faint + (shade < 255 ? 6 : 0));
        }
        y += options.blankRows;
    }
    return page;
}

QImage stretchPage(const PageOptions& options, std::mt19937& random) {
    QImage page = blankImage(options.width, options.contentHeight, qRgba(255, 255, 255, 255));
    const int stretches[] = {options.blankRows, 3 * options.blankRows, 2 * options.blankRows};
    int y = 0;
    for (int block = 0; y < options.contentHeight; ++block) {
        fillRows(page, y, 1, 0, options.width, 251, 253, 253);
        // The text starts well below the rule, so that the rule can come into view on its own.
        drawText(page, y + 60, std::max(1, (options.blockRows - 70) / 20), random, 30, 255);
        y += options.blockRows + stretches[block % 3];
    }
    return page;
}

// Digits 0-9 as 5 × 7 bitmaps, one byte a row, the high bit of five the leftmost.
constexpr std::uint8_t digitRows[10][7] = {
    {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},  {14, 17, 1, 2, 4, 8, 31},
    {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2}, {31, 16, 30, 1, 1, 17, 14},
    {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},   {14, 17, 17, 14, 17, 17, 14},
    {14, 17, 17, 15, 1, 2, 12},
};

QImage terminalPage(const PageOptions& options) {
    QImage page = blankImage(options.width, options.contentHeight, qRgba(255, 255, 255, 255));
    // The digits grow with the line height: 26 rows give scale 2, so digits 14 rows high that
    // start 6 rows down. lineRows must be positive, as it also advances the loop.
    const int scale = std::max(1, options.lineRows / 13);
    for (int line = 0; line * options.lineRows < options.contentHeight; ++line) {
        const std::string number = std::to_string(line + 1);
        const int top = line * options.lineRows + 3 * scale;
        for (std::size_t c = 0; c < number.size(); ++c) {
            // The bitmaps are read from bit 16 on the left to bit 1: the top row of "1" is 4,
            // which sets the middle column only. Nearby lines such as 11 and 12 differ in one
            // digit alone.
            const auto& glyph = digitRows[number[c] - '0'];
            const int left = (2 + 6 * static_cast<int>(c)) * scale;
            for (int gy = 0; gy < 7 * scale; ++gy)
                for (int gx = 0; gx < 5 * scale; ++gx)
                    if (glyph[gy / scale] & (16 >> (gx / scale)) && top + gy < page.height())
                        setPixel(page, left + gx, top + gy, 0, 0, 0);
        }
    }
    return page;
}

constexpr QRgb columnGround = qRgba(236, 238, 242, 255);
constexpr QRgb columnBorder = qRgba(196, 200, 210, 255);

// A navigation column: one short item of text every 36 rows on its ground, its border at `borderX`.
// Above `itemsFrom` it shows only a thin rule every 30 rows, the same picture at any whole number of them.
QImage sideColumn(int width, int height, int borderX, int itemsFrom, std::mt19937& random) {
    QImage column = blankImage(width, height, columnGround);
    // An absent column returns its null image here, before drawText() would take a modulus of
    // width / 3 = 0.
    if (width <= 0) return column;
    for (int y = 0; y + 2 <= std::min(itemsFrom, height); y += 30)
        fillRows(column, y, 2, 6, width - 6, 200, 204, 214);
    for (int y = 12 + itemsFrom; y + 20 < height; y += 36)
        drawText(column, y, 1, random, 60, 236);
    fillRows(column, 0, height, borderX, borderX + 1, qRed(columnBorder), qGreen(columnBorder),
             qBlue(columnBorder));
    return column;
}

void copyColumns(QImage& target, int targetRow, const QImage& source, int sourceRow, int x) {
    // An absent column is skipped before any row pointer is formed, so callers may pass its row
    // number unchecked. For others the rows and x must fit, as nothing is clipped.
    if (source.width() <= 0) return;
    std::memcpy(target.scanLine(targetRow) + 4 * x, source.constScanLine(sourceRow),
                static_cast<std::size_t>(source.width()) * 4);
}

} // namespace

SyntheticPage::SyntheticPage(const PageOptions& options) : options_(options) {
    std::mt19937 random(options.seed);
    // Header, footer and content draw from the same generator in this order, so a band of another
    // height can also change the content.
    header_ = makeBand(options.width, options.headerRows, random, 40);
    footer_ = makeBand(options.width, options.footerRows, random, 70);
    // Drawn from a generator of their own, so that a page with columns has the same content as without.
    std::mt19937 columnRandom(options.seed + 7);
    left_ = sideColumn(options.leftColumn, options.contentHeight, options.leftColumn - 1,
                       options.columnItemsFrom, columnRandom);
    right_ = sideColumn(options.rightColumn, options.contentHeight, 0, options.columnItemsFrom, columnRandom);
    makeContent(random);
    // Fixed columns stay out of content_ and are added later by frame() and expectedStitch();
    // scrolling ones are copied into it once, after makeContent() has filled it.
    if (!options.columnsScroll) return;
    for (int y = 0; y < content_.height(); ++y) {
        copyColumns(content_, y, left_, y, 0);
        copyColumns(content_, y, right_, y, options.width - options.rightColumn);
    }
}

void SyntheticPage::makeContent(std::mt19937& random) {
    const PageOptions& options = options_;
    // The blocks, stretches and terminal layouts return early, so flatStartRows and the repeating
    // options act on the default layout alone.
    if (options.layout == PageLayout::blocks) {
        content_ = blockPage(options, random);
        return;
    }
    if (options.layout == PageLayout::stretches) {
        content_ = stretchPage(options, random);
        return;
    }
    if (options.layout == PageLayout::terminal) {
        content_ = terminalPage(options);
        return;
    }
    content_ = grainyPaper(options.width, options.contentHeight, random);

    int y = 0;
    int section = 0;
    // Sections run text, picture, text, blank, text, rule and start over. The last may reach past
    // contentHeight, since drawing is clipped at the bottom.
    while (y < options.contentHeight) {
        // Text first and most of the time, so that every window shows lines that move.
        switch (section++ % 6) {
        case 0:
        case 2:
        case 4: {
            const int lines = 6 + static_cast<int>(random() % 10);
            drawText(content_, y, lines, random, 20, 255);
            y += lines * 20;
            break;
        }
        case 1: {
            const int height = 80 + static_cast<int>(random() % 120);
            drawPicture(content_, y, height, random);
            y += height + 10;
            break;
        }
        case 3:
            y += 30 + static_cast<int>(random() % 60); // a blank stretch
            break;
        case 5: {
            // A horizontal rule: the same row many times over.
            const int rows = 6 + static_cast<int>(random() % 20);
            for (int r = y; r < y + rows && r < options.contentHeight; ++r)
                for (int x = 10; x < options.width - 10; ++x)
                    setPixel(content_, x, r, 200, 210, 230);
            y += rows + 8;
            break;
        }
        }
    }
    if (options.flatStartRows > 40)
        fillRows(content_, 40, options.flatStartRows - 40, 0, options.width, 255, 255, 255);
    // Being the last step, its draws shift nothing else: rows outside the repeating stretch are
    // the same with or without it.
    if (options.repeatingFrom >= 0 && options.repeatingRows > 0) {
        drawRepeatingCells(content_, options.repeatingFrom, options.repeatingRows, options.repeatingPeriod,
                           random);
    }
}

QImage SyntheticPage::frame(int scroll, int viewportHeight, int noise, unsigned noiseSeed) const {
    QImage frame = blankImage(options_.width, viewportHeight, qRgba(255, 255, 255, 255));
    const auto rowBytes = static_cast<std::size_t>(options_.width) * 4;
    // With a viewport of 600, a header of 60 and a footer of 40, 500 rows remain; at scroll 120
    // they show content rows 120 to 619 in frame rows 60 to 559.
    const int contentRows = viewportHeight - options_.headerRows - options_.footerRows;
    for (int y = 0; y < options_.headerRows; ++y)
        std::memcpy(frame.scanLine(y), header_.constScanLine(y), rowBytes);
    for (int r = 0; r < contentRows; ++r) {
        const int source = scroll + r;
        // A scroll above the top or past the end is allowed and leaves those rows white.
        if (source >= 0 && source < content_.height())
            std::memcpy(frame.scanLine(options_.headerRows + r), content_.constScanLine(source), rowBytes);
        // Fixed columns are read at r, not at source, so they stand still while the content moves;
        // copied after the content, they cover it.
        if (!options_.columnsScroll && r < left_.height()) {
            copyColumns(frame, options_.headerRows + r, left_, r, 0);
            copyColumns(frame, options_.headerRows + r, right_, r, options_.width - options_.rightColumn);
        }
    }
    for (int y = 0; y < options_.footerRows; ++y)
        std::memcpy(frame.scanLine(viewportHeight - options_.footerRows + y), footer_.constScanLine(y),
                    rowBytes);
    if (noise > 0) {
        std::mt19937 random(noiseSeed);
        for (int y = 0; y < frame.height(); ++y) {
            std::uint8_t* p = frame.scanLine(y);
            for (int x = 0; x < options_.width * 4; ++x) {
                // Alpha stays 255, since a lower value could fall below a colour channel, which
                // premultiplied pixels do not allow.
                if (x % 4 == 3) continue;
                // Noise 3 draws 0 to 6 and subtracts 3, giving -3 to 3; the clamp keeps 255 + 3
                // from wrapping to 2.
                const int delta = static_cast<int>(random() % static_cast<unsigned>(2 * noise + 1)) - noise;
                p[x] = static_cast<std::uint8_t>(std::clamp(int(p[x]) + delta, 0, 255));
            }
        }
    }
    return frame;
}

QImage SyntheticPage::expectedStitch(int lastScroll, int viewportHeight) const {
    const int contentRows = viewportHeight - options_.headerRows - options_.footerRows;
    // The header counts once and the footer not at all: with header 60, 500 content rows and a
    // last scroll of 1200 the picture is 1760 rows high.
    const int height = options_.headerRows + lastScroll + contentRows;
    QImage expected = blankImage(options_.width, height, qRgba(255, 255, 255, 255));
    const auto rowBytes = static_cast<std::size_t>(options_.width) * 4;
    for (int y = 0; y < options_.headerRows; ++y)
        std::memcpy(expected.scanLine(y), header_.constScanLine(y), rowBytes);
    for (int r = 0; r < lastScroll + contentRows && r < content_.height(); ++r)
        std::memcpy(expected.scanLine(options_.headerRows + r), content_.constScanLine(r), rowBytes);
    if (options_.columnsScroll) return expected;
    for (int r = 0; r < lastScroll + contentRows; ++r) {
        // Beside the first viewport the columns as they are; below it their ground and border only, the
        // last of their rows that holds no item.
        const int source = r < contentRows ? r : 0;
        // The row is held to the column's last one; for an absent column this gives -1, which
        // copyColumns() does not use because it returns on the width first.
        copyColumns(expected, options_.headerRows + r, left_, std::min(source, left_.height() - 1), 0);
        copyColumns(expected, options_.headerRows + r, right_, std::min(source, right_.height() - 1),
                    options_.width - options_.rightColumn);
    }
    return expected;
}

int firstDifferentRow(const QImage& a, const QImage& b, int tolerance) {
    // Different sizes give 0, the same answer as a difference in the first row; -1 means that no
    // row differs by more than the tolerance.
    if (a.size() != b.size()) return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        const std::uint8_t* p = x.constScanLine(row);
        const std::uint8_t* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            if (std::abs(int(p[i]) - int(q[i])) > tolerance) return row;
    }
    return -1;
}

} // namespace kp::test
