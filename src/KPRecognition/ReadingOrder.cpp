#include "KPRecognition/ReadingOrder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

namespace kp::ReadingOrder {

namespace {

double left(const TextBlock& b) {
    return b.rect.minX().value;
}
double right(const TextBlock& b) {
    return b.rect.maxX().value;
}
double top(const TextBlock& b) {
    return b.rect.minY().value;
}
double bottom(const TextBlock& b) {
    return b.rect.maxY().value;
}
double height(const TextBlock& b) {
    return b.rect.height().value;
}

Blocks sortedByLeft(Blocks line) {
    std::stable_sort(line.begin(), line.end(),
                     [](const TextBlock& a, const TextBlock& b) { return left(a) < left(b); });
    return line;
}

std::string lineText(const Blocks& line) {
    std::string text;
    bool first = true;
    for (const auto& block : sortedByLeft(line)) {
        if (!first) {
            text += ' ';
        }
        text += block.string;
        first = false;
    }
    return text;
}

// The last character of a UTF-8 text, as a whole code point.
std::string_view lastCharacter(std::string_view text) {
    if (text.empty()) {
        return text;
    }
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return text.substr(start);
}

bool endsSentence(std::string_view text) {
    const auto last = lastCharacter(text);
    return last.size() == 1 && std::string_view(".!?:;").find(last.front()) != std::string_view::npos;
}

// A gutter narrower than this share of the text span is taken for a word gap or a ragged edge. Ordinary
// layouts keep their gutters near 1.5 to 3 % of the text span.
constexpr double kGutterShare = 0.015;
constexpr double kLoneGutterShare = 0.06;

// How far apart, in line heights, the lines of one side must lie for that side to be a list of separate
// items (form labels) rather than running text, whose lines lie 1.2 to 1.6 line heights apart; two columns
// of text with wide line spacing come near 2.5. The rows of a grid of three or more cells across (a table)
// need only lie further apart than kGridPitch.
constexpr double kItemPitch = 3.0;
constexpr double kGridPitch = 2.0;

bool shareALine(const TextBlock& a, const TextBlock& b) {
    const double h = std::min(height(a), height(b));
    const double overlap = std::min(bottom(a), bottom(b)) - std::max(top(a), top(b));
    return h > 0 && overlap / h > 0.5;
}

bool sharesALineWithAny(const TextBlock& block, const Blocks& others) {
    return std::any_of(others.begin(), others.end(),
                       [&](const TextBlock& b) { return shareALine(block, b); });
}

// Whether a block that crosses a gap spans the columns beside it, as a heading or a toolbar line does,
// rather than being a line of one of them: it has text beside it on one side of its line at most, and it
// keeps clear of the lines above and below it by at least a line height.
bool standsApart(const TextBlock& block, const Blocks& left, const Blocks& right) {
    if (sharesALineWithAny(block, left) && sharesALineWithAny(block, right)) {
        return false;
    }
    const auto tooClose = [&](const TextBlock& b) {
        if (shareALine(block, b)) {
            return false;
        }
        const double distance = std::max(top(b) - bottom(block), top(block) - bottom(b));
        return distance < std::min(height(block), height(b));
    };
    return std::none_of(left.begin(), left.end(), tooClose) &&
           std::none_of(right.begin(), right.end(), tooClose);
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Whether the lines of the blocks lie far apart vertically for their height, as separate items do. The
// pitch is taken between lines, not blocks: a side may hold several columns of a table, whose cells share
// their rows.
bool areSeparateItems(const Blocks& side, double pitchInLineHeights) {
    const auto sideLines = lines(side);
    if (sideLines.size() < 2) {
        return true;
    }
    std::vector<double> tops, heights;
    for (const auto& line : sideLines) {
        double lineTop = top(line.front());
        for (const auto& b : line) {
            lineTop = std::min(lineTop, top(b));
            heights.push_back(height(b));
        }
        tops.push_back(lineTop);
    }
    std::vector<double> pitches;
    for (std::size_t i = 1; i < tops.size(); ++i) {
        pitches.push_back(tops[i] - tops[i - 1]);
    }
    const double h = median(heights);
    return h > 0 && median(pitches) > pitchInLineHeights * h;
}

// Cells in rows, three or more across nearly every line, as a table sets them; two columns of text have
// two blocks a line.
bool isGrid(const Blocks& left, const Blocks& right) {
    Blocks both = left;
    both.insert(both.end(), right.begin(), right.end());
    const auto rows = lines(both);
    const auto across =
        std::count_if(rows.begin(), rows.end(), [](const Blocks& row) { return row.size() >= 3; });
    return rows.size() >= 2 && static_cast<std::size_t>(across) * 4 >= rows.size() * 3;
}

// Labels beside their values, or the cells of a table: the smaller side's items nearly all share a line with
// an item on the other side, and the lines lie far apart. Such rows read across, so the gap between them is
// no gutter.
bool areRowsAcross(const Blocks& left, const Blocks& right) {
    const Blocks& fewer = left.size() <= right.size() ? left : right;
    const Blocks& more = left.size() <= right.size() ? right : left;
    std::size_t paired = 0;
    for (const auto& a : fewer) {
        if (std::any_of(more.begin(), more.end(), [&](const TextBlock& b) { return shareALine(a, b); })) {
            ++paired;
        }
    }
    if (paired < 2 || paired * 4 < fewer.size() * 3) {
        return false;
    }
    return areSeparateItems(fewer, isGrid(left, right) ? kGridPitch : kItemPitch);
}

// How close, in line heights, a narrow label must stand to the text of its line to belong to it.
constexpr double kLabelGap = 2.0;

// Numbers beside a numbered listing, or bullets beside their items: the smaller side is a narrow strip
// whose blocks each stand close to the left of a block on the same line across the gap. Each label is read
// with its line; the strip is no column of its own.
bool areLabelsBeside(const Blocks& labels, const Blocks& text) {
    if (labels.size() < 2) {
        return false;
    }
    double stripLeft = left(labels.front());
    double stripRight = right(labels.front());
    std::vector<double> heights;
    for (const auto& b : labels) {
        stripLeft = std::min(stripLeft, left(b));
        stripRight = std::max(stripRight, right(b));
        heights.push_back(height(b));
    }
    const double h = median(heights);
    if (!(h > 0) || stripRight - stripLeft > 3 * h) {
        return false;
    }
    return std::all_of(labels.begin(), labels.end(), [&](const TextBlock& label) {
        return std::any_of(text.begin(), text.end(), [&](const TextBlock& b) {
            const double gap = left(b) - right(label);
            return shareALine(label, b) && gap >= 0 && gap <= kLabelGap * h;
        });
    });
}

// Whether a block that crosses a gap lies above or below all the blocks beside it, as a heading, a byline,
// a standfirst or a footer does, however close it sits to them.
bool liesBeyond(const TextBlock& block, const Blocks& left, const Blocks& right) {
    const auto above = [&](const TextBlock& b) { return !shareALine(block, b) && top(block) < top(b); };
    const auto below = [&](const TextBlock& b) { return !shareALine(block, b) && top(block) > top(b); };
    return (std::all_of(left.begin(), left.end(), above) && std::all_of(right.begin(), right.end(), above)) ||
           (std::all_of(left.begin(), left.end(), below) && std::all_of(right.begin(), right.end(), below));
}

struct Gutter {
    Blocks left;
    Blocks right;
    Blocks crossing; // the blocks that span it: headings, bylines, wide figures
    double width = 0;

    // Wider is clearer; each block across it makes it less so. A wide gutter under a toolbar line beats
    // the narrow gap between two of the toolbar's buttons.
    [[nodiscard]] double score() const { return width / (1.0 + static_cast<double>(crossing.size())); }
};

// The clearest vertical gutter in the blocks. Spanning blocks may cross it, no more of them than stand
// beside it, and then with two or more lines on either side, and only blocks that stand apart from the
// columns (see standsApart): the longest line of a column reaches into the gap, but does not span it.
std::optional<Gutter> findGutter(const Blocks& blocks, bool allowCrossing) {
    if (blocks.size() < 4) {
        return std::nullopt;
    }
    double leftEdge = left(blocks.front());
    double rightEdge = right(blocks.front());
    std::vector<double> edges;
    edges.reserve(blocks.size() * 2);
    for (const auto& b : blocks) {
        leftEdge = std::min(leftEdge, left(b));
        rightEdge = std::max(rightEdge, right(b));
        edges.push_back(left(b));
        edges.push_back(right(b));
    }
    const double span = rightEdge - leftEdge;
    if (!(span > 0)) {
        return std::nullopt;
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::optional<Gutter> best;
    for (std::size_t i = 1; i < edges.size(); ++i) {
        const double x = (edges[i - 1] + edges[i]) / 2;
        Gutter candidate;
        double leftReach = -std::numeric_limits<double>::infinity();
        double rightStart = std::numeric_limits<double>::infinity();
        for (const auto& b : blocks) {
            if (right(b) <= x) {
                candidate.left.push_back(b);
                leftReach = std::max(leftReach, right(b));
            } else if (left(b) >= x) {
                candidate.right.push_back(b);
                rightStart = std::min(rightStart, left(b));
            } else {
                candidate.crossing.push_back(b);
            }
        }
        if (candidate.left.empty() || candidate.right.empty()) {
            continue;
        }
        candidate.width = rightStart - leftReach;
        // A lone block beside the rest (a button, a page number) is set apart only by a wide gap, and so
        // are two beside a side of many more: the ends of two rows set apart, as a listing in rows has them.
        const std::size_t fewer = std::min(candidate.left.size(), candidate.right.size());
        const std::size_t more = std::max(candidate.left.size(), candidate.right.size());
        const bool lone = fewer < 2 || (fewer == 2 && more >= 3 * fewer);
        if (!(candidate.width > (lone ? kLoneGutterShare : kGutterShare) * span)) {
            continue;
        }
        if (!candidate.crossing.empty()) {
            const std::size_t thinnerSide = std::min(candidate.left.size(), candidate.right.size());
            if (!allowCrossing || thinnerSide < 2 ||
                candidate.crossing.size() > candidate.left.size() + candidate.right.size() ||
                std::any_of(candidate.crossing.begin(), candidate.crossing.end(), [&](const TextBlock& c) {
                    return !standsApart(c, candidate.left, candidate.right) &&
                           !liesBeyond(c, candidate.left, candidate.right);
                })) {
                continue;
            }
        }
        if (areRowsAcross(candidate.left, candidate.right) ||
            areLabelsBeside(candidate.left, candidate.right)) {
            continue;
        }
        if (!best || candidate.score() > best->score()) {
            best = std::move(candidate);
        }
    }
    return best;
}

// Top to bottom: runs of blocks that span the gutter (with whatever shares their lines) alternate with runs
// of the blocks beside it. The second of each pair says whether the band spans.
std::vector<std::pair<Blocks, bool>> bandsAround(const Blocks& blocks, const Blocks& spanning) {
    Blocks byTop = blocks;
    std::stable_sort(byTop.begin(), byTop.end(),
                     [](const TextBlock& a, const TextBlock& b) { return top(a) < top(b); });
    std::vector<std::pair<Blocks, bool>> bands;
    for (const auto& block : byTop) {
        const bool spans = std::any_of(spanning.begin(), spanning.end(), [&](const TextBlock& s) {
            return s == block || shareALine(s, block);
        });
        if (bands.empty() || bands.back().second != spans) {
            bands.push_back({{}, spans});
        }
        bands.back().first.push_back(block);
    }
    return bands;
}

// A line of blocks reaching across at least this share of the blocks' span, among four or more blocks.
constexpr double kAcrossShare = 0.5;
// The widest gap, in line heights, between the parts of such a line.
constexpr double kAcrossGap = 4.0;

// The blocks of the lines that run across the page and stand apart from the lines above and below them by
// a line height or more: a toolbar, a full-width heading or caption. Each ends a band, whatever the
// columns above and below it are.
Blocks linesAcross(const Blocks& blocks) {
    Blocks across;
    if (blocks.size() < 4) {
        return across;
    }
    double leftEdge = left(blocks.front());
    double rightEdge = right(blocks.front());
    for (const auto& b : blocks) {
        leftEdge = std::min(leftEdge, left(b));
        rightEdge = std::max(rightEdge, right(b));
    }
    const double span = rightEdge - leftEdge;
    if (!(span > 0)) {
        return across;
    }
    for (const auto& line : lines(blocks)) {
        double lineLeft = left(line.front()), lineRight = right(line.front());
        double lineTop = top(line.front()), lineBottom = bottom(line.front());
        double lineHeight = height(line.front());
        for (const auto& b : line) {
            lineLeft = std::min(lineLeft, left(b));
            lineRight = std::max(lineRight, right(b));
            lineTop = std::min(lineTop, top(b));
            lineBottom = std::max(lineBottom, bottom(b));
            lineHeight = std::min(lineHeight, height(b));
        }
        if (lineRight - lineLeft < kAcrossShare * span || !(lineHeight > 0)) {
            continue;
        }
        // Its parts sit close together, as a toolbar's buttons do; a sidebar item that happens to align
        // with a form row lies far from it.
        const Blocks parts = sortedByLeft(line);
        bool close = true;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            close = close && left(parts[i]) - right(parts[i - 1]) <= kAcrossGap * lineHeight;
        }
        if (!close) {
            continue;
        }
        const bool apart = std::none_of(blocks.begin(), blocks.end(), [&](const TextBlock& b) {
            if (std::find(line.begin(), line.end(), b) != line.end()) {
                return false;
            }
            const double distance = std::max(top(b) - lineBottom, lineTop - bottom(b));
            return distance < std::min(lineHeight, height(b));
        });
        if (apart) {
            across.insert(across.end(), line.begin(), line.end());
        }
    }
    // On a single column of well-spaced lines every line is such a line; then none stands out.
    return across.size() * 2 < blocks.size() ? across : Blocks{};
}

// The regions of the page in reading order, each read line by line: bands from the top, and within a band
// its columns from the left.
void collectRegions(const Blocks& blocks, std::vector<Blocks>& regions, int depth) {
    constexpr int kDeepest = 64; // a guard; real pages nest a few levels at most
    if (const Blocks across = linesAcross(blocks); !across.empty() && depth < kDeepest) {
        if (const auto bands = bandsAround(blocks, across); bands.size() > 1) {
            for (const auto& band : bands) {
                collectRegions(band.first, regions, depth + 1);
            }
            return;
        }
    }
    const auto gutter = depth < kDeepest ? findGutter(blocks, true) : std::nullopt;
    if (!gutter) {
        if (!blocks.empty()) {
            regions.push_back(blocks);
        }
        return;
    }
    if (gutter->crossing.empty()) {
        collectRegions(gutter->left, regions, depth + 1);
        collectRegions(gutter->right, regions, depth + 1);
        return;
    }
    // A band that spans this gutter may still hold columns of its own (a caption above three columns under
    // two), so every band is read the same way; a single band would make no progress and is read by lines.
    const auto bands = bandsAround(blocks, gutter->crossing);
    if (bands.size() < 2) {
        regions.push_back(blocks);
        return;
    }
    for (const auto& band : bands) {
        collectRegions(band.first, regions, depth + 1);
    }
}

std::vector<Blocks> readingRegions(const Blocks& blocks) {
    std::vector<Blocks> regions;
    collectRegions(blocks, regions, 0);
    return regions;
}

} // namespace

std::vector<Blocks> detectColumns(const Blocks& blocks) {
    const auto gutter = findGutter(blocks, false);
    if (!gutter) {
        return {blocks};
    }
    auto columns = detectColumns(gutter->left);
    for (auto& column : detectColumns(gutter->right)) {
        columns.push_back(std::move(column));
    }
    return columns;
}

std::vector<Blocks> bands(const Blocks& blocks) {
    const auto gutter = findGutter(blocks, true);
    if (!gutter || gutter->crossing.empty()) {
        return {blocks};
    }
    std::vector<Blocks> result;
    for (auto& [band, spans] : bandsAround(blocks, gutter->crossing)) {
        result.push_back(std::move(band));
    }
    return result;
}

std::vector<Blocks> lines(const Blocks& blocks) {
    Blocks byTop = blocks;
    std::stable_sort(byTop.begin(), byTop.end(),
                     [](const TextBlock& a, const TextBlock& b) { return top(a) < top(b); });

    std::vector<Blocks> result;
    for (const auto& block : byTop) {
        if (!result.empty()) {
            const TextBlock& previous = result.back().back();
            const double h = std::min(height(block), height(previous));
            const double overlap =
                std::min(bottom(block), bottom(previous)) - std::max(top(block), top(previous));
            if (h > 0 && overlap / h > 0.5) {
                result.back().push_back(block);
                continue;
            }
        }
        result.push_back({block});
    }
    return result;
}

Blocks sort(const Blocks& blocks) {
    if (blocks.size() < 2) {
        return blocks;
    }
    Blocks ordered;
    ordered.reserve(blocks.size());
    for (const auto& region : readingRegions(blocks)) {
        for (const auto& line : lines(region)) {
            const auto sortedLine = sortedByLeft(line);
            ordered.insert(ordered.end(), sortedLine.begin(), sortedLine.end());
        }
    }
    return ordered;
}

std::string join(const Blocks& blocks, bool removingLineBreaks) {
    // Lines are gathered region by region, as sort() reads them, so that the lines of two columns never
    // interleave. A line reaches the edge of its own region: on a single column that is the widest block.
    struct Line {
        std::string text;
        double right = 0;
        double edge = 0;
    };
    std::vector<Line> ordered;
    for (const auto& region : readingRegions(blocks)) {
        double edge = right(region.front());
        for (const auto& b : region) {
            edge = std::max(edge, right(b));
        }
        for (const auto& line : lines(region)) {
            double lineRight = right(line.front());
            for (const auto& b : line) {
                lineRight = std::max(lineRight, right(b));
            }
            ordered.push_back({lineText(line), lineRight, edge});
        }
    }

    std::string text;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const Line& line = ordered[i];
        text += line.text;
        if (i + 1 == ordered.size()) {
            break;
        }
        const bool joinsNext =
            removingLineBreaks && line.edge > 0 && line.right / line.edge > 0.9 && !endsSentence(line.text);
        text += joinsNext ? ' ' : '\n';
    }
    return text;
}

} // namespace kp::ReadingOrder
