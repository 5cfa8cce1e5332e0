#include "KPRecognition/TesseractEngine.h"

#include "KPRecognition/RecognitionLanguages.h"
#include "KPRecognition/TesseractModule.h"
#include "KPRecognition/TextImagePreparation.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <fmt/format.h>
#include <thread>

namespace kp {

namespace {

std::string joinedCodes(const std::vector<std::string>& codes) {
    std::string joined;
    for (const auto& code : codes) {
        if (!joined.empty()) {
            joined += '+';
        }
        joined += code;
    }
    return joined;
}

struct CacheEntry {
    TesseractEngine::Options options;
    std::shared_ptr<TesseractEngine> engine;
};

using Word = OcrWord;
using WordLine = OcrWordLine;

// The engine may run a text line across a gap, so the first lines of two columns, a sidebar item and the
// form beside it, or a label and its far-off value, can come back as one line. A gap wider than this many
// line heights always splits a line into separate blocks, which the reading order then sorts.
constexpr double kSplittingGap = 5.0;
// A narrower gap, down to this many line heights, splits a line only where it continues a gutter: the lines
// around it have text on both sides of it and (nearly) none across it. Word spaces are far narrower.
constexpr double kGutterGap = 0.8;
// How far, in line heights, the lines that show a gutter may lie above or below.
constexpr double kGutterReach = 6.0;

PixelRect unionOf(const WordLine& words) {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const auto& w : words) {
        left = std::min(left, w.box.left);
        top = std::min(top, w.box.top);
        right = std::max(right, w.box.left + w.box.width);
        bottom = std::max(bottom, w.box.top + w.box.height);
    }
    return words.empty() ? PixelRect{} : PixelRect{left, top, right - left, bottom - top};
}

int lineHeightOf(const WordLine& words) {
    int height = 0;
    for (const auto& word : words) {
        height = std::max(height, word.box.height);
    }
    return height;
}

// Whether the gap from `gapLeft` to `gapRight` in line `index` is a gutter the neighbouring lines keep open,
// those above it or those below it: the first row of a table lies under its header and title, whose wider
// words cross the gaps the rows below keep open.
bool continuesAGutter(const std::vector<WordLine>& all, std::size_t index, int gapLeft, int gapRight,
                      int lineHeight) {
    const int width = gapRight - gapLeft;
    const int middleLeft = gapLeft + width / 4;
    const int middleRight = gapRight - width / 4;
    const PixelRect line = unionOf(all[index]);
    const double reach = kGutterReach * lineHeight;
    struct Side {
        int crossing = 0, beforeIt = 0, afterIt = 0;
        [[nodiscard]] bool keepsItOpen() const {
            return beforeIt >= 2 && afterIt >= 2 && crossing * 4 <= beforeIt + afterIt;
        }
    };
    Side above, below, both;
    for (std::size_t j = 0; j < all.size(); ++j) {
        if (j == index || all[j].empty()) {
            continue;
        }
        const PixelRect other = unionOf(all[j]);
        const int distance =
            std::max(other.top - (line.top + line.height), line.top - (other.top + other.height));
        if (distance > reach) {
            continue;
        }
        bool crosses = false, before = false, after = false;
        for (const auto& w : all[j]) {
            const int left = w.box.left;
            const int right = w.box.left + w.box.width;
            crosses = crosses || (left < middleRight && right > middleLeft);
            before = before || right <= middleLeft;
            after = after || left >= middleRight;
        }
        for (Side* side : {&both, other.top < line.top ? &above : &below}) {
            side->crossing += crosses ? 1 : 0;
            side->beforeIt += !crosses && before ? 1 : 0;
            side->afterIt += !crosses && after ? 1 : 0;
        }
    }
    return both.keepsItOpen() || above.keepsItOpen() || below.keepsItOpen();
}

// The words of one line as one or more blocks, split at wide gaps and at gutters.
void appendSegments(const std::vector<WordLine>& all, std::size_t index, std::vector<OcrLine>& lines) {
    const WordLine& words = all[index];
    const int lineHeight = lineHeightOf(words);
    std::size_t begin = 0;
    while (begin < words.size()) {
        std::size_t end = begin + 1;
        while (end < words.size()) {
            const PixelRect& a = words[end - 1].box;
            const PixelRect& b = words[end].box;
            const int gapLeft = a.left + a.width;
            const int gapRight = b.left;
            const int gap = gapRight - gapLeft;
            if (gap > kSplittingGap * lineHeight ||
                (gap > kGutterGap * lineHeight &&
                 continuesAGutter(all, index, gapLeft, gapRight, lineHeight))) {
                break;
            }
            ++end;
        }
        OcrLine line;
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        double confidence = 0;
        for (std::size_t k = begin; k < end; ++k) {
            const Word& word = words[k];
            if (word.text.empty()) {
                continue;
            }
            if (!line.text.empty()) {
                line.text += ' ';
            }
            for (const auto& glyph : word.glyphs) {
                line.glyphs.push_back(
                    {glyph.begin + line.text.size(), glyph.end + line.text.size(), glyph.box});
            }
            line.text += word.text;
            left = std::min(left, word.box.left);
            top = std::min(top, word.box.top);
            right = std::max(right, word.box.left + word.box.width);
            bottom = std::max(bottom, word.box.top + word.box.height);
            confidence += word.confidence;
        }
        if (!line.text.empty()) {
            line.box = {left, top, right - left, bottom - top};
            line.confidence = static_cast<float>(confidence / static_cast<double>(end - begin));
            lines.push_back(std::move(line));
        }
        begin = end;
    }
}

// A text line that layout analysis found, and the piece of the page it is read from.
struct LayoutLine {
    PixelRect box;  // as layout analysis found it
    PixelRect read; // grown, so that no stroke is cut off
};

// The text lines that layout analysis finds. On large text of a thin weight, layout analysis also reports
// fragments: the tops of a line's capitals, a tall stem across two lines. Read on its own as a line, a
// fragment comes out as invented words, so a line that lies mostly inside larger lines is left out.
std::vector<LayoutLine> layoutLines(TesseractApi& api, int width, int height) {
    const std::vector<PixelRect> found = api.textLineBoxes();

    const auto area = [](const PixelRect& r) { return static_cast<std::int64_t>(r.width) * r.height; };
    const auto overlap = [](const PixelRect& a, const PixelRect& b) {
        const int w = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
        const int h = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
        return w > 0 && h > 0 ? static_cast<std::int64_t>(w) * h : std::int64_t{0};
    };
    std::vector<LayoutLine> lines;
    for (std::size_t i = 0; i < found.size(); ++i) {
        std::int64_t covered = 0;
        for (std::size_t j = 0; j < found.size(); ++j) {
            if (j != i && area(found[j]) > area(found[i])) {
                covered += overlap(found[i], found[j]);
            }
        }
        if (covered * 5 >= area(found[i]) * 3) {
            continue; // at least three fifths inside larger lines: a fragment of them
        }
        // Layout analysis leaves out of a line's box what hangs below it, such as underscores, so the
        // line is read with a fifth of its height above and below; other lines in that margin are blanked
        // out.
        const PixelRect& r = found[i];
        const int margin = std::max(2, r.height / 4);
        const int reach = std::max(2, r.height / 5);
        const int left = std::max(0, r.left - margin);
        const int right = std::min(width, r.left + r.width + margin);
        const int top = std::max(0, r.top - reach);
        const int bottom = std::min(height, r.top + r.height + reach);
        lines.push_back({r, {left, top, right - left, bottom - top}});
    }
    return lines;
}

// The piece of the page one line is read from: its grown box, with whatever lies in the boxes of other
// lines and outside its own turned white, so that the margin brings in no text of the neighbouring lines.
GrayImage linePiece(const GrayImage& page, const std::vector<LayoutLine>& lines, std::size_t index) {
    const PixelRect& read = lines[index].read;
    const PixelRect& own = lines[index].box;
    GrayImage piece;
    piece.width = read.width;
    piece.height = read.height;
    piece.pixels.resize(static_cast<std::size_t>(read.width) * static_cast<std::size_t>(read.height));
    for (int y = 0; y < read.height; ++y) {
        std::copy_n(page.row(read.top + y) + read.left, read.width, piece.row(y));
    }
    const auto inside = [](const PixelRect& r, int x, int y) {
        return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
    };
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const PixelRect& other = lines[j].box;
        if (j == index || other.left >= read.left + read.width || other.left + other.width <= read.left ||
            other.top >= read.top + read.height || other.top + other.height <= read.top) {
            continue;
        }
        const int x0 = std::max(read.left, other.left);
        const int x1 = std::min(read.left + read.width, other.left + other.width);
        const int y0 = std::max(read.top, other.top);
        const int y1 = std::min(read.top + read.height, other.top + other.height);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = piece.row(y - read.top);
            for (int x = x0; x < x1; ++x) {
                if (!inside(own, x, y)) {
                    row[x - read.left] = 255;
                }
            }
        }
    }
    return piece;
}

// Read as one line, a row of table cells comes back with invented "=" and "~" in the wide blank gaps
// between them, and those glue the cells together, so the row no longer shows its columns. A gap this many
// line heights wide, blank from the top of the piece to its bottom, is therefore read across as separate
// spans. Word spaces are a third of a line height; the gaps of a justified line stay under one.
constexpr double kCellGap = 1.5;

// The column spans of a line's piece that hold ink, cut at blank gaps of at least `minimumGap` columns. Each
// span keeps up to half of the blank on either side, so that no stroke touches its edge.
std::vector<std::pair<int, int>> cellSpans(const GrayImage& piece, int minimumGap) {
    constexpr std::uint8_t kInk = 160; // anything darker is part of a glyph
    std::vector<bool> blank(static_cast<std::size_t>(piece.width), true);
    for (int y = 0; y < piece.height; ++y) {
        const std::uint8_t* row = piece.row(y);
        for (int x = 0; x < piece.width; ++x) {
            if (row[x] < kInk) {
                blank[static_cast<std::size_t>(x)] = false;
            }
        }
    }
    std::vector<std::pair<int, int>> inked; // [first, last] columns of each run of ink and narrow gaps
    int x = 0;
    while (x < piece.width) {
        while (x < piece.width && blank[static_cast<std::size_t>(x)]) {
            ++x;
        }
        if (x == piece.width) {
            break;
        }
        const int first = x;
        int last = x;
        int gap = 0;
        for (; x < piece.width; ++x) {
            if (blank[static_cast<std::size_t>(x)]) {
                if (++gap >= minimumGap) {
                    break;
                }
            } else {
                gap = 0;
                last = x;
            }
        }
        inked.push_back({first, last});
    }
    if (inked.size() < 2) {
        return {{0, piece.width}};
    }
    std::vector<std::pair<int, int>> spans;
    for (std::size_t i = 0; i < inked.size(); ++i) {
        const int left = i == 0 ? 0 : (inked[i - 1].second + inked[i].first + 1) / 2;
        const int right =
            i + 1 == inked.size() ? piece.width : (inked[i].second + inked[i + 1].first + 1) / 2;
        spans.push_back({left, right});
    }
    return spans;
}

GrayImage columnsOf(const GrayImage& piece, int left, int right) {
    GrayImage part;
    part.width = right - left;
    part.height = piece.height;
    part.pixels.resize(static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height));
    for (int y = 0; y < piece.height; ++y) {
        std::copy_n(piece.row(y) + left, part.width, part.row(y));
    }
    return part;
}

std::vector<OcrLine> segmented(const std::vector<WordLine>& all) {
    std::vector<OcrLine> lines;
    for (std::size_t i = 0; i < all.size(); ++i) {
        appendSegments(all, i, lines);
    }
    return lines;
}

// Screen text is small: 12 and 13 pixel fonts, their glyphs 7 to 9 pixels tall. The engine finds and
// separates glyphs at the pixels it is given, and at that size it loses thin strokes and whole letters
// ("Scree hots" for "Screenshots"), so small text is enlarged three times first (twice was measured to gain
// nothing), after the cleaning, which works on the screen's own pixels, where a rule is thin.
int enlargementFor(int glyphHeight, int width, int height) {
    constexpr int kSmallGlyph = 10; // median glyph height below which text is enlarged
    constexpr int kFactor = 3;
    // The engine's memory grows with the pixels; the largest area a user may recognise is 40 megapixels.
    constexpr std::int64_t kMostEnlargedPixels = 40'000'000;
    if (glyphHeight == 0 || glyphHeight >= kSmallGlyph ||
        std::max(width, height) * kFactor > TesseractEngine::maximumSide ||
        static_cast<std::int64_t>(width) * height * kFactor * kFactor > kMostEnlargedPixels) {
        return 1;
    }
    return kFactor;
}

PixelRect shrunk(const PixelRect& r, int factor) {
    const int left = r.left / factor;
    const int top = r.top / factor;
    const int right = (r.left + r.width + factor - 1) / factor;
    const int bottom = (r.top + r.height + factor - 1) / factor;
    return {left, top, right - left, bottom - top};
}

std::expected<std::unique_ptr<TesseractApi>, std::string> loadApi(const TesseractEngine::Options& options) {
    return TesseractModule::loadApi({.dataFolder = RecognitionLanguages::dataFolder().string(),
                                     .languages = joinedCodes(options.languages),
                                     .languageCorrection = options.languageCorrection});
}

// Extra engine instances that recognise lines beside the first one. Each holds its own copy of the models,
// so a few are plenty; the machine's other cores are left to the rest of the desktop.
unsigned helperCount() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
}

// Each loaded language set holds tens of megabytes; users switch languages rarely, so a handful is plenty.
constexpr std::size_t kMaximumKeptEngines = 3;

} // namespace

TesseractEngine::TesseractEngine(std::unique_ptr<TesseractApi> api, Options options)
    : options_(std::move(options)), api_(std::move(api)), helpers_(helperCount()) {}

TesseractEngine::~TesseractEngine() = default;

std::expected<std::shared_ptr<TesseractEngine>, std::string> TesseractEngine::shared(const Options& options) {
    static std::mutex cacheMutex;
    // Most recently used last. Never destroyed: the engine's library is loaded after the cache is made, so
    // its own objects are gone by the time the cache's destructor would run at exit and end the engines.
    static auto* kept = new std::vector<CacheEntry>;
    std::vector<CacheEntry>& cache = *kept;
    const std::lock_guard lock(cacheMutex);

    if (auto found = std::find_if(cache.begin(), cache.end(),
                                  [&](const CacheEntry& e) { return e.options == options; });
        found != cache.end()) {
        std::rotate(found, found + 1, cache.end());
        return cache.back().engine;
    }
    auto loaded = load(options);
    if (!loaded) {
        return std::unexpected(loaded.error());
    }
    std::shared_ptr<TesseractEngine> engine = std::move(*loaded);
    if (cache.size() >= kMaximumKeptEngines) {
        cache.erase(cache.begin());
    }
    cache.push_back({options, engine});
    return engine;
}

std::expected<std::unique_ptr<TesseractEngine>, std::string> TesseractEngine::load(const Options& options) {
    if (options.languages.empty()) {
        return std::unexpected(std::string("no recognition language was given"));
    }
    for (const auto& code : options.languages) {
        if (!RecognitionLanguages::isInstalled(code)) {
            return std::unexpected(fmt::format("the language data \"{}\" is not installed (package {})", code,
                                               RecognitionLanguages::packageName(code)));
        }
    }

    auto api = loadApi(options);
    if (!api) {
        return std::unexpected(api.error());
    }
    return std::unique_ptr<TesseractEngine>(new TesseractEngine(std::move(*api), options));
}

std::expected<std::vector<OcrLine>, std::string>
TesseractEngine::recognizeLines(const PixelView& image, bool withGlyphs, bool keepUnread) {
    if (image.width() > maximumSide || image.height() > maximumSide) {
        return std::unexpected(
            fmt::format("the image is {} × {} pixels; the engine reads at most {} on a side", image.width(),
                        image.height(), maximumSide));
    }

    const std::lock_guard lock(mutex_);
    const auto prepared = TextImagePreparation::of(image);
    const int factor = enlargementFor(prepared.glyphHeight, prepared.image.width, prepared.image.height);
    const GrayImage enlargedImage = factor > 1 ? prepared.image.enlarged(factor) : GrayImage{};
    const GrayImage& gray = factor > 1 ? enlargedImage : prepared.image;
    // Boxes go back into the caller's pixels.
    const auto finish = [&](std::vector<WordLine>& lines) {
        if (factor > 1) {
            for (auto& line : lines) {
                for (auto& word : line) {
                    word.box = shrunk(word.box, factor);
                    for (auto& glyph : word.glyphs) {
                        glyph.box = shrunk(glyph.box, factor);
                    }
                }
            }
        }
        return segmented(lines);
    };

    // Layout analysis once, on the whole page: a screen of controls is sparse text in no particular
    // order; anything else is a page, whose blocks and columns the engine's own analysis finds.
    api_->setImage(gray.pixels.data(), gray.width, gray.height, sourceResolution * factor);
    api_->setPageLayout(prepared.holdsControls() ? OcrPageLayout::sparseText : OcrPageLayout::automatic);
    std::vector<WordLine> all;
    const std::vector<LayoutLine> found = layoutLines(*api_, gray.width, gray.height);
    api_->clear();
    if (found.empty()) {
        return std::vector<OcrLine>{};
    }

    // Then each line on its own, on as many engine instances as there are lines to share, one per thread.
    // The lines are independent, and recognising them is nearly all of the work.
    std::vector<std::vector<WordLine>> results(found.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&](TesseractApi& api) {
        api.setPageLayout(OcrPageLayout::singleLine);
        for (std::size_t i = next++; i < found.size(); i = next++) {
            const GrayImage piece = linePiece(gray, found, i);
            const PixelRect& read = found[i].read;
            const int minimumGap = static_cast<int>(kCellGap * found[i].box.height);
            WordLine words;
            for (const auto& [left, right] : cellSpans(piece, std::max(minimumGap, 1))) {
                const GrayImage part =
                    right - left == piece.width ? GrayImage{} : columnsOf(piece, left, right);
                const GrayImage& read = part.width > 0 ? part : piece;
                api.setImage(read.pixels.data(), read.width, read.height, sourceResolution * factor);
                if (!api.recognize()) {
                    failed = true;
                    break;
                }
                // Back into the line's piece; one span is one line.
                for (auto& line : api.recognizedWords(withGlyphs)) {
                    for (auto& word : line) {
                        word.box.left += left;
                        for (auto& glyph : word.glyphs) {
                            glyph.box.left += left;
                        }
                        words.push_back(std::move(word));
                    }
                }
            }
            // Back into the page's pixels.
            for (auto& word : words) {
                word.box.left += read.left;
                word.box.top += read.top;
                for (auto& glyph : word.glyphs) {
                    glyph.box.left += read.left;
                    glyph.box.top += read.top;
                }
            }
            if (!words.empty()) {
                results[i].push_back(std::move(words));
            }
        }
        api.clear(); // drops the copy of the pixels and the results; the models stay
    };
    {
        // A helper pays for its thread (and, the first time, its models) only with a few lines of its own.
        constexpr std::size_t kLinesPerHelper = 4;
        const std::size_t helpers = std::min(helpers_.size(), (found.size() - 1) / kLinesPerHelper);
        std::vector<std::jthread> threads;
        for (std::size_t h = 0; h < helpers; ++h) {
            threads.emplace_back([&, h] {
                // A helper that is not loaded yet loads now, while the others already recognise.
                if (!helpers_[h]) {
                    auto loaded = loadApi(options_);
                    if (!loaded) {
                        return;
                    }
                    helpers_[h] = std::move(*loaded);
                }
                work(*helpers_[h]);
            });
        }
        work(*api_);
    }
    if (failed) {
        return std::unexpected(std::string("the engine could not analyse the image"));
    }

    for (auto& chunk : results) {
        for (auto& line : chunk) {
            all.push_back(std::move(line));
        }
    }
    std::vector<OcrLine> lines = finish(all);
    if (keepUnread) {
        const std::size_t readLines = lines.size();
        for (std::size_t i = 0; i < found.size(); ++i) {
            const bool read = std::any_of(results[i].begin(), results[i].end(), [](const WordLine& words) {
                return std::any_of(words.begin(), words.end(), [](const Word& w) { return !w.text.empty(); });
            });
            if (read) {
                continue;
            }
            // One that lies mostly within a line that was read is a fragment of it, already covered.
            const PixelRect box = factor > 1 ? shrunk(found[i].box, factor) : found[i].box;
            std::int64_t covered = 0;
            for (std::size_t k = 0; k < readLines; ++k) {
                const PixelRect& r = lines[k].box;
                const int w = std::min(box.left + box.width, r.left + r.width) - std::max(box.left, r.left);
                const int h = std::min(box.top + box.height, r.top + r.height) - std::max(box.top, r.top);
                covered += w > 0 && h > 0 ? static_cast<std::int64_t>(w) * h : 0;
            }
            if (covered * 2 < static_cast<std::int64_t>(box.width) * box.height) {
                lines.push_back({{}, box, 0, {}});
            }
        }
    }
    return lines;
}

} // namespace kp
