#pragma once

#include "KPImaging/PixelRect.h"
#include "KPImaging/PixelView.h"
#include "KPRecognition/TesseractApi.h"

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kp {

// One recognised line of text as the engine reports it, in pixels of the view it was given.
struct OcrLine {
    std::string text;
    PixelRect box;
    float confidence = 0;         // 0...1
    std::vector<OcrGlyph> glyphs; // only when asked for
};

// A loaded LSTM engine for one set of languages. Loading the models costs far more than recognising a
// screenshot, so engines are kept for the life of the process, one per language set (at most a few). The
// first engine loaded opens the text engine module (TesseractModule); a missing module is a load error.
class TesseractEngine final {
public:
    struct Options {
        std::vector<std::string> languages; // engine codes in order of preference, e.g. {"eng", "fra"}
        bool languageCorrection = true;
        friend bool operator==(const Options&, const Options&) = default;
    };

    // The kept engine for these options, loading it on first use. A failed load is not kept, so the next
    // call tries again (for example after the language package was installed). The error text is the reason.
    [[nodiscard]] static std::expected<std::shared_ptr<TesseractEngine>, std::string>
    shared(const Options& options);

    // A new engine of its own, not kept: what the first recognition with a language set costs.
    [[nodiscard]] static std::expected<std::unique_ptr<TesseractEngine>, std::string>
    load(const Options& options);

    // Layout analysis over the whole view (crop the view to search part of an image), then the lines it
    // finds recognised in parallel. The view is first cleaned for the engine (gray, light text on dark
    // controls turned dark, outlines of controls removed). Lines with no text are left out; an empty list
    // means the engine found no text. With glyph boxes, each line's text is rebuilt from its words and
    // characters so that every character has its box. With `keepUnread`, the lines that layout analysis
    // found but the engine read no character of come last, with an empty text: where text may lie unread.
    [[nodiscard]] std::expected<std::vector<OcrLine>, std::string>
    recognizeLines(const PixelView& image, bool withGlyphs = false, bool keepUnread = false);

    // The engine's own limit on either side of an image.
    static constexpr int maximumSide = 32767;

    // The resolution the engine is told the pixels have: its own fallback for images without one, set
    // explicitly so that it neither guesses nor warns.
    static constexpr int sourceResolution = 70;

    ~TesseractEngine();
    TesseractEngine(const TesseractEngine&) = delete;
    TesseractEngine& operator=(const TesseractEngine&) = delete;

private:
    TesseractEngine(std::unique_ptr<TesseractApi> api, Options options);

    Options options_;
    std::mutex mutex_; // one recognition at a time per engine
    std::unique_ptr<TesseractApi> api_;
    // Instances that recognise lines in parallel with api_, loaded on first use (one per extra thread).
    std::vector<std::unique_ptr<TesseractApi>> helpers_;
};

} // namespace kp
