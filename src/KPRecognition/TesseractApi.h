#pragma once

// What the recogniser asks of the text engine's library, and the one entry point through which it gets it.
// The calls into the library live in a module of their own (kestrapix-tesseract.so) that is opened at the
// first recognition: the library needs some forty others (image formats, archives, network transfers and
// their cryptography) that a start to the tray would otherwise map and relocate for nothing. Both sides
// are built together from this header; the version below keeps a module of another build from being used.

#include "KPImaging/PixelRect.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace kp {

// One character of a recognised line: its bytes in the line's UTF-8 text and its box.
struct OcrGlyph {
    std::size_t begin = 0;
    std::size_t end = 0;
    PixelRect box;
};

// One recognised word: its text (glyph offsets count into it), its box and the engine's confidence, 0...1.
struct OcrWord {
    std::string text;
    PixelRect box;
    float confidence = 0;
    std::vector<OcrGlyph> glyphs; // only when asked for
};

using OcrWordLine = std::vector<OcrWord>;

// How the engine looks for text in the image it is given.
enum class OcrPageLayout {
    automatic,  // blocks and columns of a page
    sparseText, // as much text as can be found, in no particular order
    singleLine, // the image is one line of text
};

// One instance of the engine with its models loaded, used by one thread at a time.
class TesseractApi {
public:
    struct Options {
        std::string dataFolder;
        std::string languages; // engine codes joined with '+', in order of preference
        bool languageCorrection = true;
    };

    virtual ~TesseractApi() = default;

    // The gray pixels (one byte each, rows `width` bytes apart) must outlive the calls that read them.
    virtual void setImage(const std::uint8_t* gray, int width, int height, int resolution) = 0;
    virtual void setPageLayout(OcrPageLayout layout) = 0;
    // Layout analysis alone: the boxes of the text lines it finds, in its order.
    [[nodiscard]] virtual std::vector<PixelRect> textLineBoxes() = 0;
    // Recognises the image; false when the engine failed. The words are then read with recognizedWords.
    [[nodiscard]] virtual bool recognize() = 0;
    // The lines of words of the last recognition, in the engine's reading order; lines without a
    // character left out.
    [[nodiscard]] virtual std::vector<OcrWordLine> recognizedWords(bool withGlyphs) = 0;
    // Drops the image and the results; the models stay.
    virtual void clear() = 0;

    TesseractApi() = default;
    TesseractApi(const TesseractApi&) = delete;
    TesseractApi& operator=(const TesseractApi&) = delete;
};

// What the module's entry point returns.
struct TesseractModuleEntry {
    int interfaceVersion;
    std::expected<std::unique_ptr<TesseractApi>, std::string> (*load)(const TesseractApi::Options& options);
};

// Raised whenever this header changes what crosses between the two sides.
inline constexpr int tesseractInterfaceVersion = 1;

// The name of the module's entry point, a function of no arguments returning a TesseractModuleEntry
// pointer, declared extern "C" so that it is found by this name.
inline constexpr char tesseractModuleEntryName[] = "kpTesseractModuleEntry";
using TesseractModuleEntryFunction = const TesseractModuleEntry* (*)();

} // namespace kp
