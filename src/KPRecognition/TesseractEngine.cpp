#include "KPRecognition/TesseractEngine.h"

#include "KPRecognition/RecognitionLanguages.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <climits>
#include <fmt/format.h>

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

// The view's pixels as tightly packed RGBA rows.
std::vector<std::uint8_t> rgbaCopy(const PixelView& image) {
    const auto width = static_cast<std::size_t>(image.width());
    std::vector<std::uint8_t> copy(width * 4 * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        image.copyRowAsRGBA(y, copy.data() + static_cast<std::size_t>(y) * width * 4);
    }
    return copy;
}

std::string trimmed(std::string_view text) {
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    };
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

struct CacheEntry {
    TesseractEngine::Options options;
    std::shared_ptr<TesseractEngine> engine;
};

struct Word {
    std::string text;
    PixelRect box;
    float confidence = 0;
    std::vector<OcrGlyph> glyphs; // offsets into the word's text
};

// The engine runs a text line across any horizontal gap, so text in two columns, or labels spread along a
// toolbar, would come back as one line. A gap wider than this many line heights splits a line into
// separate blocks, which the reading order then sorts into columns.
constexpr double kSplittingGap = 2.0;

// The words of one line as one or more blocks, split at wide gaps.
void appendSegments(const std::vector<Word>& words, std::vector<OcrLine>& lines) {
    int lineHeight = 0;
    for (const auto& word : words) {
        lineHeight = std::max(lineHeight, word.box.height);
    }
    std::size_t begin = 0;
    while (begin < words.size()) {
        std::size_t end = begin + 1;
        while (end < words.size()) {
            const PixelRect& a = words[end - 1].box;
            const PixelRect& b = words[end].box;
            const int gap = std::max(b.left - (a.left + a.width), a.left - (b.left + b.width));
            if (gap > kSplittingGap * lineHeight) {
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

// Each loaded language set holds tens of megabytes; users switch languages rarely, so a handful is plenty.
constexpr std::size_t kMaximumKeptEngines = 3;

} // namespace

TesseractEngine::TesseractEngine(std::unique_ptr<tesseract::TessBaseAPI> api) : api_(std::move(api)) {}

TesseractEngine::~TesseractEngine() {
    if (api_) {
        api_->End();
    }
}

std::expected<std::shared_ptr<TesseractEngine>, std::string> TesseractEngine::shared(const Options& options) {
    static std::mutex cacheMutex;
    static std::vector<CacheEntry> cache; // most recently used last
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

    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries are loaded at start-up only, so language correction is part of the engine's identity.
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (!options.languageCorrection) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    const std::string folder = RecognitionLanguages::dataFolder().string();
    const std::string languages = joinedCodes(options.languages);
    if (api->Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                  false) != 0) {
        return std::unexpected(
            fmt::format("the language data \"{}\" could not be loaded from {}", languages, folder));
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // The engine's progress and diagnostic chatter is of no use to the user.
    api->SetVariable("debug_file", "/dev/null");

    return std::unique_ptr<TesseractEngine>(new TesseractEngine(std::move(api)));
}

std::expected<std::vector<OcrLine>, std::string> TesseractEngine::recognizeLines(const PixelView& image,
                                                                                 bool withGlyphs) {
    if (image.width() > maximumSide || image.height() > maximumSide) {
        return std::unexpected(
            fmt::format("the image is {} × {} pixels; the engine reads at most {} on a side", image.width(),
                        image.height(), maximumSide));
    }
    if (image.bytesPerRow() > std::numeric_limits<int>::max()) {
        return std::unexpected(std::string("the image's rows are laid out in a way the engine cannot read"));
    }
    // The engine reads four-byte pixels as red, green, blue, alpha; other orders go through an RGBA copy.
    std::vector<std::uint8_t> reordered;
    const std::uint8_t* pixels = image.data();
    int bytesPerRow = static_cast<int>(image.bytesPerRow());
    if (image.layout() != PixelLayout::rgba) {
        reordered = rgbaCopy(image);
        pixels = reordered.data();
        bytesPerRow = image.width() * 4;
    }

    const std::lock_guard lock(mutex_);
    // Clear() drops the engine's copy of the pixels and its results, but keeps the loaded models.
    struct ClearOnExit {
        tesseract::TessBaseAPI& api;
        ~ClearOnExit() { api.Clear(); }
    } clearOnExit{*api_};

    api_->SetImage(pixels, image.width(), image.height(), 4, bytesPerRow);
    api_->SetSourceResolution(sourceResolution);
    if (api_->Recognize(nullptr) != 0) {
        return std::unexpected(std::string("the engine could not analyse the image"));
    }

    std::vector<OcrLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it) {
        return lines;
    }
    const auto boxAt = [&](tesseract::PageIteratorLevel level) -> std::optional<PixelRect> {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(level, &left, &top, &right, &bottom)) {
            return std::nullopt;
        }
        return PixelRect{left, top, right - left, bottom - top};
    };
    const auto textAt = [&](tesseract::PageIteratorLevel level) {
        const std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
        return raw ? trimmed(raw.get()) : std::string();
    };

    // One walk over every character, in the engine's reading order, gathering the words of each line.
    std::vector<Word> lineWords;
    do {
        if (it->Empty(tesseract::RIL_SYMBOL)) {
            continue;
        }
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            appendSegments(lineWords, lines);
            lineWords.clear();
        }
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) || lineWords.empty()) {
            Word word;
            word.confidence = std::clamp(it->Confidence(tesseract::RIL_WORD) / 100.0f, 0.0f, 1.0f);
            word.box = boxAt(tesseract::RIL_WORD).value_or(PixelRect{});
            if (!withGlyphs) {
                word.text = textAt(tesseract::RIL_WORD);
            }
            lineWords.push_back(std::move(word));
        }
        if (withGlyphs) {
            Word& word = lineWords.back();
            const std::string glyph = textAt(tesseract::RIL_SYMBOL);
            if (const auto glyphBox = boxAt(tesseract::RIL_SYMBOL); glyphBox && !glyph.empty()) {
                word.glyphs.push_back({word.text.size(), word.text.size() + glyph.size(), *glyphBox});
                word.text += glyph;
            }
        }
    } while (it->Next(tesseract::RIL_SYMBOL));
    appendSegments(lineWords, lines);
    return lines;
}

} // namespace kp
