// The text engine module (kestrapix-tesseract.so): the only code that calls the engine's library, opened
// by TesseractModule at the first recognition. It exports nothing but its entry point.
#include "KPRecognition/TesseractApi.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <omp.h>

namespace kp {

namespace {

// The engine runs parts of its work in OpenMP teams, whose threads spin for a while after every
// recognition, burning cores while the user works; one thread per engine is also faster here, where lines
// are shared among engine instances of their own. The runtime reads OMP_THREAD_LIMIT only when it is
// loaded, before main (the program's own libraries already bring it), so the limit is set through the
// runtime instead: with no active levels of parallelism, every team the engine asks for is of one thread.
// Those levels belong to each thread, so every thread sets them before it works with the engine, at every
// call: it costs next to nothing, and a thread-local flag in this module would be dynamic TLS, on which the
// leak checker's scan of the threads at exit crashes. A limit the user chose in the environment is left to
// the runtime.
const bool userChoseThreadLimit = std::getenv("OMP_THREAD_LIMIT") != nullptr;

void useOneOpenMPThread() {
    if (!userChoseThreadLimit) {
        omp_set_max_active_levels(0);
    }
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

class TessBaseApiInstance final : public TesseractApi {
public:
    explicit TessBaseApiInstance(std::unique_ptr<tesseract::TessBaseAPI> api) : api_(std::move(api)) {}
    ~TessBaseApiInstance() override { api_->End(); }

    void setImage(const std::uint8_t* gray, int width, int height, int resolution) override {
        api_->SetImage(gray, width, height, 1, width);
        api_->SetSourceResolution(resolution);
    }

    void setPageLayout(OcrPageLayout layout) override {
        switch (layout) {
        case OcrPageLayout::automatic:
            api_->SetPageSegMode(tesseract::PSM_AUTO);
            break;
        case OcrPageLayout::sparseText:
            api_->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
            break;
        case OcrPageLayout::singleLine:
            api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            break;
        }
    }

    std::vector<PixelRect> textLineBoxes() override {
        useOneOpenMPThread();
        std::vector<PixelRect> found;
        std::unique_ptr<tesseract::PageIterator> it(api_->AnalyseLayout());
        if (!it) {
            return found;
        }
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) && right > left &&
                bottom > top) {
                found.push_back({left, top, right - left, bottom - top});
            }
        } while (it->Next(tesseract::RIL_TEXTLINE));
        return found;
    }

    bool recognize() override {
        useOneOpenMPThread();
        return api_->Recognize(nullptr) == 0;
    }

    std::vector<OcrWordLine> recognizedWords(bool withGlyphs) override {
        std::vector<OcrWordLine> lines;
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
        // One walk over every character, gathering the words of each line.
        do {
            if (it->Empty(tesseract::RIL_SYMBOL)) {
                continue;
            }
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.empty()) {
                lines.emplace_back();
            }
            OcrWordLine& lineWords = lines.back();
            if (it->IsAtBeginningOf(tesseract::RIL_WORD) || lineWords.empty()) {
                OcrWord word;
                word.confidence = std::clamp(it->Confidence(tesseract::RIL_WORD) / 100.0f, 0.0f, 1.0f);
                word.box = boxAt(tesseract::RIL_WORD).value_or(PixelRect{});
                if (!withGlyphs) {
                    word.text = textAt(tesseract::RIL_WORD);
                }
                lineWords.push_back(std::move(word));
            }
            if (withGlyphs) {
                OcrWord& word = lineWords.back();
                const std::string glyph = textAt(tesseract::RIL_SYMBOL);
                if (const auto glyphBox = boxAt(tesseract::RIL_SYMBOL); glyphBox && !glyph.empty()) {
                    word.glyphs.push_back({word.text.size(), word.text.size() + glyph.size(), *glyphBox});
                    word.text += glyph;
                }
            }
        } while (it->Next(tesseract::RIL_SYMBOL));
        std::erase_if(lines, [](const OcrWordLine& l) { return l.empty(); });
        return lines;
    }

    void clear() override { api_->Clear(); }

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

std::expected<std::unique_ptr<TesseractApi>, std::string> load(const TesseractApi::Options& options) {
    useOneOpenMPThread();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries are loaded at start-up only, so language correction is part of the engine's identity.
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (!options.languageCorrection) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    if (api->Init(options.dataFolder.c_str(), options.languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                  &names, &values, false) != 0) {
        return std::unexpected("the language data \"" + options.languages + "\" could not be loaded from " +
                               options.dataFolder);
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // The engine's progress and diagnostic chatter is of no use to the user.
    api->SetVariable("debug_file", "/dev/null");
    // The page comes with light text on dark grounds already turned dark (TextImagePreparation), so reading
    // every doubtful word a second time inverted would only cost time.
    api->SetVariable("tessedit_do_invert", "0");
    return std::make_unique<TessBaseApiInstance>(std::move(api));
}

constexpr TesseractModuleEntry entry{tesseractInterfaceVersion, &load};

} // namespace

} // namespace kp

extern "C" __attribute__((visibility("default"))) const kp::TesseractModuleEntry* kpTesseractModuleEntry() {
    static_assert(std::string_view(kp::tesseractModuleEntryName) == "kpTesseractModuleEntry");
    return &kp::entry;
}
