// Writes the recognition fixtures into the folder given as the only argument. The PNGs are committed, so
// tests and benchmarks need neither this program nor the QR encoder; run it again after changing a fixture.
// The QR codes come from Debian's qrencode (see tests/fixtures/KPRecognition/README.md).

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <QFile>
#include <QFontMetrics>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace {

// A line at a fixed place in the image. Its y goes straight to drawText, while Page::line takes
// the top of the text and adds the ascent itself.
struct Line {
    QString text;
    int x;
    int y; // baseline
};

// If the file can't be loaded, the family list is empty and the literal name is used, which leaves
// the choice to Qt's font matching. Hinting is off so that glyphs keep their scaled outlines
// instead of snapping to the pixel grid.
QFont dejaVuSans(int pixelSize) {
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0, "DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Writes the picture only. The text of these lines isn't saved beside it, unlike the fixtures that
// go through Page::save.
bool writeText(const QString& path, QSize size, int pixelSize, const std::vector<Line>& lines) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    painter.setFont(dejaVuSans(pixelSize));
    for (const auto& line : lines) {
        painter.drawText(line.x, line.y, line.text);
    }
    // The painter must let go of the image before the image is changed or saved; the page writers
    // below end theirs before saving for the same reason.
    painter.end();
    // An inch is 0.0254 m, and 2756 × 0.0254 is 70.0.
    image.setDotsPerMeterX(2756); // 70 dpi, the resolution the recogniser assumes
    image.setDotsPerMeterY(2756);
    return image.save(path);
}

// Serves two faces only: DemiBold and heavier weights take the semi-bold file, lighter ones the
// regular file.
QFont inter(int pixelSize, QFont::Weight weight = QFont::Normal) {
    // Function statics register each file once, at the first call. That call must come after main
    // has built the QGuiApplication, which the font database needs, so these can't become
    // namespace constants.
    static const int regular =
        QFontDatabase::addApplicationFont("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    static const int semiBold =
        QFontDatabase::addApplicationFont("/usr/share/fonts/opentype/inter/Inter-SemiBold.otf");
    const int id = weight >= QFont::DemiBold ? semiBold : regular;
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0, "Inter"));
    font.setPixelSize(pixelSize);
    // The family name need not tell the two faces apart, so the weight is also asked for
    // explicitly.
    font.setWeight(weight);
    return font;
}

// A rendered page and the text a reader takes from it, line by line in reading order.
struct Page {
    // A painter opened on this image must be ended before save().
    QImage image;
    // One entry per line of text. The order of the appends is the reading order that gets saved,
    // so code that draws without line() has to append its text here at the right moment.
    QStringList expected;

    // A new QImage holds uninitialised pixels, so the fill is what gives the page a defined
    // ground.
    Page(int width, int height, QColor background) : image(width, height, QImage::Format_RGB32) {
        image.fill(background);
    }

    // Draws one line with its top at y and records it.
    void line(QPainter& painter, const QString& text, int x, int top) {
        // drawText wants a baseline, so the ascent of the painter's current font is added to the
        // top. Set the font before calling, or the line lands at the wrong height.
        const QFontMetrics metrics(painter.font());
        painter.drawText(x, top + metrics.ascent(), text);
        expected << text;
    }

    // Wraps the text to the width, draws it line by line from `top`; returns the y below the last line.
    int paragraph(QPainter& painter, const QString& text, int x, int top, int width, int lineHeight) {
        // Greedy wrapping: words join `current` until the next one would pass the width, then the
        // line is drawn and that word opens a new one. The line breaks, and so the saved text,
        // depend on the metrics of the painter's font.
        const QFontMetrics metrics(painter.font());
        QString current;
        for (const QString& word : text.split(' ')) {
            const QString candidate = current.isEmpty() ? word : current + ' ' + word;
            // The test for an empty `current` lets a word wider than the column stand on a line of
            // its own; without it, an empty line would be drawn and recorded first.
            if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
                line(painter, current, x, top);
                top += lineHeight;
                current = word;
            } else {
                current = candidate;
            }
        }
        // The loop draws a line only when the next word overflows it, so the last line is still
        // pending here. Empty text leaves nothing pending, and the top comes back unchanged.
        if (!current.isEmpty()) {
            line(painter, current, x, top);
            top += lineHeight;
        }
        // Three lines from 100 at a line height of 27 return 181, where a following paragraph
        // could start without a gap.
        return top;
    }

    // Writes the expected text and the picture under one base name. The folder is joined by plain
    // concatenation, so it must end with a slash. If the text file can't be opened, no picture is
    // written either.
    bool save(const QString& folder, const QString& name) const {
        QFile text(folder + name + ".txt");
        if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        text.write(expected.join('\n').toUtf8() + '\n');
        return image.save(folder + name + ".png");
    }
};

// Shared by the article and the prose page, so an edit changes both fixtures. The pieces of the
// literal are joined without a separator, so each but the last needs its closing space.
const QString kHarbour =
    "The harbour lights were switched on again last night after three winters in the dark. Crowds "
    "gathered along the quay long before sunset, and when the first lamp flickered above the old "
    "customs house a cheer went up from the fishing boats moored below. The restoration took two "
    "years and cost far less than the council had feared, because most of the cast iron posts "
    "could be repaired rather than replaced.";
const QString kHarbour2 =
    "Engineers fitted each lantern with a small efficient lamp that draws a tenth of the power of "
    "the old bulbs. The warm colour was matched by eye against a photograph from 1932, which the "
    "museum lent for the work. Residents say the quay feels safer after dark, and the cafes on "
    "the waterfront plan to stay open later through the summer months. A second phase will light "
    "the lighthouse path and the steps that lead up to the chapel on the hill.";

// Headline and byline span the page above two columns. The left column is drawn, and so recorded,
// in full before the right one, because a reader finishes a column before moving on, although
// their lines stand side by side.
bool writeArticle(const QString& folder) {
    Page page(1100, 620, Qt::white);
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(17, 17, 17));
    painter.setFont(inter(34, QFont::DemiBold));
    page.line(painter, "Harbour lights return to the old town", 50, 40);
    painter.setPen(QColor(102, 102, 102));
    painter.setFont(inter(15));
    page.line(painter, "By Mara Lindqvist, 14 March 2026, Coastal News", 50, 96);
    painter.setPen(QColor(34, 34, 34));
    painter.setFont(inter(17));
    // A 24-pixel gutter in a text span of 1,000 pixels.
    page.paragraph(painter, kHarbour, 50, 140, 488, 27);
    // The left column ends at 50 + 488 = 538, 24 pixels before this one. This one ends at 562 +
    // 488 = 1050, which makes the span 1050 − 50 = 1000.
    page.paragraph(painter, kHarbour2, 562, 140, 488, 27);
    painter.end();
    return page.save(folder, "article");
}

bool writeThreeColumns(const QString& folder) {
    Page page(1200, 560, QColor(250, 250, 247));
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(20, 20, 20));
    painter.setFont(dejaVuSans(28));
    page.line(painter, "Notes from the field station", 40, 30);
    painter.setFont(dejaVuSans(15));
    const QStringList texts{
        "Morning counts began at six. We recorded forty two species along the northern transect, "
        "including a pair of kingfishers nesting in the bank below the weir.",
        "The river rose overnight after heavy rain in the hills. Two of the traps were moved to "
        "higher ground and the water samples were taken from the bridge instead.",
        "Afternoon work moved to the meadow, where the orchids are flowering early this year. The "
        "volunteers mapped each patch and photographed the rarer plants for the archive."};
    // Columns of 360 pixels with 20-pixel gutters in a span of 1,120 pixels.
    for (int i = 0; i < 3; ++i) {
        // The columns start at 40, 420 and 800. The first ends at 400, which leaves 20 pixels to
        // the second, and the last ends at 1160, 1,120 from the left edge of the first. Each is
        // recorded whole before the next.
        page.paragraph(painter, texts[i], 40 + i * 380, 90, 360, 24);
    }
    painter.end();
    return page.save(folder, "three-columns");
}

// A full 1440 × 900 browser page of prose: the page the benchmarks time.
bool writeProsePage(const QString& folder) {
    Page page(1440, 900, Qt::white);
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(17, 17, 17));
    painter.setFont(inter(30, QFont::DemiBold));
    page.line(painter, "A season on the harbour", 220, 40);
    painter.setPen(QColor(34, 34, 34));
    painter.setFont(inter(17));
    int top = 100;
    // Seven entries are an upper limit; how many are drawn depends on how the font wraps them.
    const QStringList paragraphs{kHarbour, kHarbour2, kHarbour, kHarbour2, kHarbour, kHarbour2, kHarbour};
    for (const QString& text : paragraphs) {
        // Carries the end of one paragraph, plus a gap of 12 pixels, into the start of the next.
        top = page.paragraph(painter, text, 220, top, 1000, 27) + 12;
        // Tested after drawing, so a paragraph that has been started is recorded whole and the
        // saved text never stops in the middle of one.
        if (top > 800) {
            break;
        }
    }
    painter.end();
    return page.save(folder, "prose-page");
}

// A mail application: a toolbar of bordered buttons, a sidebar list, a contact form of label and field rows,
// and two buttons, one white on blue.
bool writeApplicationScreen(const QString& folder) {
    Page page(1000, 600, Qt::white);
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor border(170, 174, 182);
    const QColor ink(31, 41, 55);

    // The bar fills rows 0 to 55 and its rule is row 56, so the sidebar below starts at 57 and is
    // 600 − 57 = 543 high.
    painter.fillRect(0, 0, 1000, 56, QColor(243, 244, 246));
    painter.fillRect(0, 56, 1000, 1, border);
    painter.setFont(inter(14));
    QStringList toolbar{"New message", "Reply", "Forward", "Archive", "Delete"};
    const QFontMetrics metrics(painter.font());
    int x = 16;
    for (const QString& label : toolbar) {
        // 14 pixels of padding on each side of the label, so the buttons' widths follow the font.
        const int width = metrics.horizontalAdvance(label) + 28;
        painter.setPen(border);
        painter.setBrush(Qt::white);
        // The half-pixel offsets centre the one-pixel outline on pixels. On whole coordinates,
        // antialiasing would spread it over two rows or columns as a paler line.
        painter.drawRoundedRect(QRectF(x + 0.5, 12.5, width, 31), 5, 5);
        painter.setPen(ink);
        painter.drawText(QRect(x, 12, width, 32), Qt::AlignCenter, label);
        x += width + 10;
    }
    // The labels share a row, so they count as one line of text. They are drawn directly because
    // page.line would record each as a line of its own.
    page.expected << toolbar.join(' ');

    painter.fillRect(0, 57, 210, 543, QColor(248, 249, 250));
    painter.fillRect(210, 57, 1, 543, border);
    painter.setPen(ink);
    painter.setFont(inter(14));
    const QStringList folders{"Inbox (12)", "Starred", "Sent", "Drafts (3)", "Spam", "Trash"};
    for (int i = 0; i < folders.size(); ++i) {
        if (i == 0) {
            // The highlight goes down before the label, which it would otherwise cover.
            painter.fillRect(8, 72, 194, 30, QColor(226, 232, 240));
        }
        page.line(painter, folders[i], 24, 78 + i * 38);
    }

    painter.setFont(inter(22, QFont::DemiBold));
    page.line(painter, "Edit contact", 250, 84);
    const QStringList labels{"Name", "Email", "Phone", "Company"};
    const QStringList values{"Ada Lovelace", "ada@example.org", "+44 20 7946 0958", "Analytical Engines Ltd"};
    for (int i = 0; i < labels.size(); ++i) {
        // Rows start at 140, 198, 256 and 314. The last field ends near 348, clear of the buttons
        // at 390.
        const int top = 140 + i * 58;
        painter.setFont(inter(14));
        painter.setPen(QColor(75, 85, 99));
        painter.drawText(QRect(250, top, 100, 34), Qt::AlignVCenter | Qt::AlignLeft, labels[i]);
        painter.setPen(border);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(360.5, top + 0.5, 380, 34), 4, 4);
        painter.setPen(ink);
        painter.drawText(QRect(372, top, 360, 34), Qt::AlignVCenter | Qt::AlignLeft, values[i]);
        // Label and value stand on one row and read as one line, although they are drawn apart in
        // different colours.
        page.expected << labels[i] + ' ' + values[i];
    }

    painter.setFont(inter(14, QFont::DemiBold));
    painter.setPen(border);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(510.5, 390.5, 100, 36), 6, 6);
    painter.setPen(ink);
    painter.drawText(QRect(510, 390, 100, 36), Qt::AlignCenter, "Cancel");
    // Without an outline this button needs no half-pixel offset, and its edges fall on whole
    // pixels.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(37, 99, 235));
    painter.drawRoundedRect(QRectF(620, 390, 120, 36), 6, 6);
    painter.setPen(Qt::white);
    painter.drawText(QRect(620, 390, 120, 36), Qt::AlignCenter, "Save changes");
    // Both buttons stand on one row, so their labels form one expected line.
    page.expected << "Cancel Save changes";
    painter.end();
    return page.save(folder, "application-screen");
}

// Large text in a thin weight inside a field whose top and left edges the selection cut off: the glyphs'
// strokes are as thin as the field's line, and a "7" or an "L" is shaped like part of a box.
bool writeLightText(const QString& folder) {
    // Registered once, at the first call, when the application object already exists.
    static const int thin =
        QFontDatabase::addApplicationFont("/usr/share/fonts/opentype/inter/Inter-Thin.otf");
    Page page(760, 150, Qt::white);
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(120, 120, 120));
    painter.setBrush(Qt::NoBrush);
    // The top and left edges lie at −20.5, outside the image. The right edge falls at −20.5 + 760
    // = 739.5 and the bottom at −20.5 + 160 = 139.5, both inside the 760 × 150 page, so just these
    // two lines show.
    painter.drawRect(QRectF(-20.5, -20.5, 760, 160));
    QFont font(QFontDatabase::applicationFontFamilies(thin).value(0, "Inter Thin"));
    font.setPixelSize(44);
    font.setWeight(QFont::Thin);
    painter.setFont(font);
    painter.setPen(Qt::black);
    page.line(painter, "Invoice 4711 is due", 24, 12);
    page.line(painter, "LEVEL 7 VAULT", 24, 74);
    painter.end();
    return page.save(folder, "light-text");
}

// A table without rules: a title, a header row and rows 30 pixels apart of four right-aligned numbers, in
// 14-pixel interface text whose digits stand 10 pixels tall. `table` sets its columns 90 pixels apart;
// `tight-table` 70, as a dense report does, so that the gaps between cells are narrower than a word.
bool writeTable(const QString& folder, const char* name, int columnPitch) {
    // A pitch of 90 gives a page 400 pixels wide, a pitch of 70 one of 320. The height is fixed,
    // so more rows would need a taller page.
    Page page(40 + 4 * columnPitch, 260, Qt::white);
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(31, 41, 55));
    painter.setFont(inter(18, QFont::DemiBold));
    page.line(painter, "Orders by year", 20, 14);
    const QStringList header{"Year", "Orders", "Returns", "Revenue"};
    const std::vector<QStringList> rows{
        {"2019", "1,204", "87", "15,300"},  {"2020", "1,118", "104", "14,720"},
        {"2021", "1,367", "92", "16,110"},  {"2022", "1,290", "78", "15,840"},
        {"2023", "1,425", "121", "17,020"}, {"2024", "1,502", "96", "17,490"}};
    // Draws one row and records it as one line. The font is set before the metrics are taken
    // because QFontMetrics keeps the font it was built with, and the header's heavier face has
    // other widths.
    const auto drawRow = [&](const QStringList& cells, int top, QFont::Weight weight) {
        painter.setFont(inter(14, weight));
        const QFontMetrics metrics(painter.font());
        for (int c = 0; c < cells.size(); ++c) {
            // The right edges stand at 60, 150, 240 and 330 for a pitch of 90, and at 60, 130, 200
            // and 270 for 70.
            const int rightEdge = 60 + c * columnPitch;
            // Taking the text's width from the right edge aligns the cells on their last
            // character, so narrower columns close the gaps from the left.
            painter.drawText(rightEdge - metrics.horizontalAdvance(cells[c]), top + metrics.ascent(),
                             cells[c]);
        }
        page.expected << cells.join(' ');
    };
    drawRow(header, 54, QFont::DemiBold);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The six rows have their tops at 84, 114 and so on to 234, in a page 260 high.
        drawRow(rows[r], 84 + 30 * static_cast<int>(r), QFont::Normal);
    }
    painter.end();
    return page.save(folder, name);
}

// A dark settings window: a dark sidebar of six items in 13-pixel text, one of them selected, beside a
// content area whose lighter panels hold rows of labels and values.
bool writeDarkSettings(const QString& folder) {
    Page page(720, 400, QColor(30, 31, 34));
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The content's ground is one flat ground with the sidebar's (they differ by less than a shade), and
    // the panels cover most of it.
    const QColor content(37, 38, 42);
    const QColor panel(72, 73, 79);
    // Covers the page from 200 to its right edge at 720; what stays uncovered on the left is the
    // sidebar.
    painter.fillRect(200, 0, 520, 400, content);
    const QStringList items{"General", "Appearance", "Shortcuts", "Capture", "Recognition", "Advanced"};
    painter.setFont(inter(13));
    for (int i = 0; i < items.size(); ++i) {
        const int top = 20 + i * 34;
        // The selected item's top is 20 + 34 = 54, so its plate runs from 47 to 77 around the
        // text.
        if (i == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(55, 65, 81));
            painter.drawRoundedRect(QRectF(10, top - 7, 180, 30), 6, 6);
        }
        // Set again for each item because the plate above switches the pen off, and text drawn
        // without a pen doesn't show.
        painter.setPen(QColor(228, 228, 231));
        page.line(painter, items[i], 24, top);
    }
    painter.setPen(QColor(244, 244, 245));
    painter.setFont(inter(20, QFont::DemiBold));
    // The word is recorded a second time, after the six sidebar items: once as the selected item
    // and once as this heading. Both belong in the expected text.
    page.line(painter, "Appearance", 224, 18);
    // Each list is flat, with labels at even places and their values right after them, so entries
    // must be added in pairs.
    const std::vector<QStringList> panels{
        {"Theme", "Dark", "Accent colour", "Blue", "Font size", "13 pixels", "Sidebar icons", "Small"},
        {"Window corners", "Rounded", "Show toolbar labels", "On", "Animations", "Reduced"}};
    int top = 56;
    for (const QStringList& rows : panels) {
        // Eight entries make four rows and a height of 16 + 36 × 4 = 160; six make three rows and
        // 124.
        const int height = 16 + 36 * int(rows.size() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(panel);
        painter.drawRoundedRect(QRectF(216, top, 488, height), 8, 8);
        painter.setFont(inter(13));
        for (int r = 0; r + 1 < rows.size(); r += 2) {
            // r moves in steps of two, so 18 × r is 36 pixels per row: r = 0 gives top + 18, r = 2
            // gives top + 54.
            const int rowTop = top + 18 + 18 * r;
            const QFontMetrics metrics(painter.font());
            painter.setPen(QColor(212, 212, 216));
            painter.drawText(244, rowTop + metrics.ascent(), rows[r]);
            painter.setPen(QColor(161, 161, 170));
            // Values end at 676, which is 28 pixels inside the panel's right edge at 216 + 488 =
            // 704, just as labels start 28 pixels inside its left edge at 216.
            painter.drawText(676 - metrics.horizontalAdvance(rows[r + 1]), rowTop + metrics.ascent(),
                             rows[r + 1]);
            page.expected << rows[r] + ' ' + rows[r + 1];
        }
        // The first panel spans 56 to 216, so the second starts at 56 + 160 + 12 = 228 and ends at
        // 352, within the page's 400.
        top += height + 12;
    }
    painter.end();
    return page.save(folder, "dark-settings");
}

// One module per pixel, the writer's own layout, without a quiet zone.
QImage symbol(ZXing::BarcodeFormat format, const std::string& contents, int moduleSize) {
    // A requested size of 0 × 0 lets the writer return its smallest matrix, and the scaling
    // happens below. With no margin, whoever draws the image must place it on a light ground that
    // serves as the quiet zone.
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(format).setMargin(0).encode(contents, 0, 0);
    QImage image(matrix.width() * moduleSize, matrix.height() * moduleSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Integer division repeats each module over a square block: with a module size of 4,
            // pixels 0 to 3 read module 0 and pixels 4 to 7 module 1.
            image.setPixel(x, y, matrix.get(x / moduleSize, y / moduleSize) ? 0xFF000000 : 0xFFFFFFFF);
        }
    }
    return image;
}

// A 2560 × 1600 screenshot with small codes far from its middle row and column; see the README.
bool writeCodesScreen(const QString& folder) {
    QImage page(2560, 1600, QImage::Format_RGB32);
    page.fill(QColor(236, 238, 241));
    QPainter painter(&page);
    painter.fillRect(0, 0, 2560, 64, QColor(52, 56, 64));
    painter.fillRect(120, 140, 1000, 1300, Qt::white);
    painter.fillRect(1300, 140, 1140, 1300, Qt::white);
    painter.setFont(dejaVuSans(22));
    painter.setPen(QColor(40, 40, 40));
    for (int row = 0; row < 12; ++row) {
        // This text surrounds the codes and isn't recorded; the fixture is saved as a picture
        // alone.
        painter.drawText(160, 200 + row * 40, QString("Order %1 shipped to the warehouse").arg(1000 + row));
    }
    painter.fillRect(1340, 1180, 200, 200, Qt::white);
    // The barcode tests repeat these positions and sizes. Cropped from row 800, this symbol is
    // expected at (1380, 420) and 56 pixels wide, which is 14 modules of 4. Moving it, or changing
    // its contents or module size, means changing those boxes too.
    painter.drawImage(1380, 1220, symbol(ZXing::BarcodeFormat::DataMatrix, "KP-DM-0042", 4));
    // 25 modules of 3 pixels give the 75-pixel box the tests expect at (2200, 200). The white
    // panel that starts at 1300 supplies its quiet zone.
    painter.drawImage(2200, 200, symbol(ZXing::BarcodeFormat::QRCode, "https://example.org/k/7", 3));
    painter.end();
    return page.save(folder + "codes-screen.png");
}

bool writeBarcode(const QString& path, ZXing::BarcodeFormat format, const std::string& contents, int width,
                  int height) {
    // The margin is the quiet zone, which the tests count on when they expect the found box to
    // start inside the pasted picture.
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(format).setMargin(20).encode(contents, width, height);
    // Sized from the matrix rather than from the requested width and height, so the loops stay in
    // range whatever size the writer returns.
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            image.setPixel(x, y, matrix.get(x, y) ? 0xFF000000 : 0xFFFFFFFF);
        }
    }
    return image.save(path);
}

} // namespace

// Returns 2 for a wrong number of arguments, 1 if a fixture could not be written and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <fixture folder> [table|tight-table|dark-settings]\n", argv[0]);
        return 2;
    }
    // The platform plugin is chosen while the application object is built, so this must be set
    // first. The offscreen one lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The slash is added here because the writers append bare file names to the folder.
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    // One fixture alone, so that adding one leaves the others' committed pixels as they are.
    if (argc == 3) {
        const QString only = QString::fromLocal8Bit(argv[2]);
        // Only these three can be written alone. Another name writes nothing and ends with exit
        // code 1.
        const bool written = only == "table"           ? writeTable(folder, "table", 90)
                             : only == "tight-table"   ? writeTable(folder, "tight-table", 70)
                             : only == "dark-settings" ? writeDarkSettings(folder)
                                                       : false;
        return written ? 0 : 1;
    }

    bool ok = writeText(folder + "lines.png", {900, 200}, 30,
                        {{"The quick brown fox jumps over the lazy dog.", 30, 55},
                         {"Kestrapix reads 1280 pixels at scale 2.", 30, 110},
                         {"Pack my box with five dozen liquor jugs", 30, 165}});
    // The call stands to the left of &&, here and below, so it runs even after an earlier fixture
    // failed. With `ok` first, one failure would skip the remaining fixtures.
    ok = writeText(folder + "columns.png", {1100, 260}, 30,
                   {{"Left column opens", 30, 60},
                    {"with these words", 30, 115},
                    {"and ends here.", 30, 170},
                    {"Right column starts", 700, 60},
                    {"after a wide gap", 700, 115},
                    {"and closes.", 700, 170}}) &&
         ok;
    // The last digit is a check digit and must fit the other twelve: weighted 1 and 3 in turn they
    // add up to 89, and 1 more makes 90, a multiple of ten.
    ok = writeBarcode(folder + "ean13.png", ZXing::BarcodeFormat::EAN13, "4006381333931", 400, 160) && ok;
    ok = writeBarcode(folder + "code128.png", ZXing::BarcodeFormat::Code128, "KP-128/route", 480, 140) && ok;
    ok = writeArticle(folder) && ok;
    ok = writeThreeColumns(folder) && ok;
    ok = writeProsePage(folder) && ok;
    ok = writeApplicationScreen(folder) && ok;
    ok = writeCodesScreen(folder) && ok;
    ok = writeLightText(folder) && ok;
    ok = writeTable(folder, "table", 90) && ok;
    ok = writeTable(folder, "tight-table", 70) && ok;
    ok = writeDarkSettings(folder) && ok;
    return ok ? 0 : 1;
}
