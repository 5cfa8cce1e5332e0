#include "KPRecognition/ReadingOrder.h"

#include <algorithm>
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
double centreX(const TextBlock& b) {
    return b.rect.minX().value + b.rect.width().value / 2;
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

} // namespace

std::vector<Blocks> detectColumns(const Blocks& blocks) {
    if (blocks.size() < 4) {
        return {blocks};
    }
    double leftEdge = left(blocks.front());
    double rightEdge = right(blocks.front());
    for (const auto& b : blocks) {
        leftEdge = std::min(leftEdge, left(b));
        rightEdge = std::max(rightEdge, right(b));
    }
    const double span = rightEdge - leftEdge;
    if (!(span > 0)) {
        return {blocks};
    }

    std::vector<std::pair<double, double>> extents;
    extents.reserve(blocks.size());
    for (const auto& b : blocks) {
        extents.emplace_back(left(b), right(b));
    }
    std::stable_sort(extents.begin(), extents.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<double> dividers;
    double reach = extents.front().second;
    for (std::size_t i = 1; i < extents.size(); ++i) {
        const auto [l, r] = extents[i];
        if (l - reach > 0.06 * span) {
            dividers.push_back((reach + l) / 2);
        }
        reach = std::max(reach, r);
    }
    if (dividers.empty()) {
        return {blocks};
    }

    std::vector<Blocks> columns(dividers.size() + 1);
    for (const auto& b : blocks) {
        const double centre = centreX(b);
        const auto found =
            std::find_if(dividers.begin(), dividers.end(), [&](double d) { return d > centre; });
        columns[static_cast<std::size_t>(found - dividers.begin())].push_back(b);
    }
    std::erase_if(columns, [](const Blocks& c) { return c.empty(); });
    return columns;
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
    for (const auto& column : detectColumns(blocks)) {
        for (const auto& line : lines(column)) {
            const auto sortedLine = sortedByLeft(line);
            ordered.insert(ordered.end(), sortedLine.begin(), sortedLine.end());
        }
    }
    return ordered;
}

std::string join(const Blocks& blocks, bool removingLineBreaks) {
    const auto grouped = lines(blocks);
    double widest = 0;
    if (!blocks.empty()) {
        widest = right(blocks.front());
        for (const auto& b : blocks) {
            widest = std::max(widest, right(b));
        }
    }

    std::string text;
    for (std::size_t i = 0; i < grouped.size(); ++i) {
        const std::string line = lineText(grouped[i]);
        text += line;
        if (i + 1 == grouped.size()) {
            break;
        }
        bool joinsNext = false;
        if (removingLineBreaks) {
            double lineRight = right(grouped[i].front());
            for (const auto& b : grouped[i]) {
                lineRight = std::max(lineRight, right(b));
            }
            joinsNext = widest > 0 && lineRight / widest > 0.9 && !endsSentence(line);
        }
        text += joinsNext ? ' ' : '\n';
    }
    return text;
}

} // namespace kp::ReadingOrder
