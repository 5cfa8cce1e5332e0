/*
 * Runs the recogniser on fixture and generated images and checks the text, the line boxes, the
 * confidence and the error given for empty, oversized, blank or unreadable input. Many of the
 * tests share one constant recogniser, so a failure in one must not spoil the next. The cache of
 * engines and the language tables are then tested directly. Missing language data is simulated
 * through the TESSDATA_PREFIX environment variable, which belongs to the whole process, so the
 * object that changes it has to go out of scope before a later read can succeed.
 */
#include "KPImaging/RasterImage.h"
#include "KPRecognition/RecognitionLanguages.h"
#include "KPRecognition/TesseractEngine.h"
#include "KPRecognition/TextRecognizer.h"

#include "RecognitionTestImages.h"

#include <gtest/gtest.h>

using namespace kp;
using namespace kp::test;

namespace {

// Keeps the blocks' order, so one comparison checks both the texts and their reading order.
std::vector<std::string> strings(const std::vector<TextBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) {
        out.push_back(b.string);
    }
    return out;
}

const TextRecognizer english{{"en-US"}, true, false};

} // namespace

TEST(TextRecognizer, ReadsRenderedLinesWithTheirBoxes) {
    const QImage image = fixture("lines.png");
    const auto result = english.recognize(viewOf(image));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->plainText, "The quick brown fox jumps over the lazy dog.\n"
                                 "Kestrapix reads 1280 pixels at scale 2.\n"
                                 "Pack my box with five dozen liquor jugs");
    ASSERT_EQ(result->blocks.size(), 3u);
    // Starts below zero so that a first line touching the top edge would pass. After that each top
    // must be strictly lower on the page than the one before.
    double previousTop = -1;
    for (const auto& block : result->blocks) {
        EXPECT_GT(block.confidence, 0.5f);
        EXPECT_GT(block.rect.minY().value, previousTop);
        previousTop = block.rect.minY().value;
        // Every line starts at x 30 and is at most one line of 30-pixel text high.
        EXPECT_NEAR(block.rect.minX().value, 30, 4);
        EXPECT_LT(block.rect.height().value, 40);
    }
    EXPECT_GT(result->meanConfidence(), 0.5f);
}

TEST(TextRecognizer, ReadsACropOfARasterImageInTheCropsPixels) {
    const RasterImage page(fixture("lines.png"), PixelScale::x2);
    // The crop begins at x 10, so a line that starts at x 30 on the page must be reported near x
    // 20, and its bottom must stay within the crop's height of 60.
    const auto middle = page.cropped(ImageRect(10.0, 70.0, 880.0, 60.0));
    ASSERT_TRUE(middle.has_value());
    const auto result = english.recognize(*middle);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->plainText, "Kestrapix reads 1280 pixels at scale 2.");
    ASSERT_EQ(result->blocks.size(), 1u);
    EXPECT_NEAR(result->blocks[0].rect.minX().value, 20, 4);
    EXPECT_LT(result->blocks[0].rect.maxY().value, 60);
}

TEST(TextRecognizer, TwoColumnsComeColumnByColumnInBlocksAndPlainText) {
    const QImage image = fixture("columns.png");
    const auto result = english.recognize(viewOf(image));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // Reading straight across the gap would put "Right column starts" second; here the whole left
    // column has to come first.
    EXPECT_EQ(strings(result->blocks),
              (std::vector<std::string>{"Left column opens", "with these words", "and ends here.",
                                        "Right column starts", "after a wide gap", "and closes."}));
    EXPECT_EQ(result->plainText, "Left column opens\nwith these words\nand ends here.\n"
                                 "Right column starts\nafter a wide gap\nand closes.");
}

TEST(TextRecognizer, BlankImageHasNoTextRatherThanAnEmptyResult) {
    // The size is acceptable, so the error comes from finding no text and not from the size check,
    // which would report an empty region.
    const QImage image = whiteImage(200, 100);
    const auto result = english.recognize(viewOf(image));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<RecognitionError::NoTextFound>());
    EXPECT_EQ(result.error().message(), "No text found.");
}

TEST(TextRecognizer, SizesAreCheckedBeforeTheEngineSeesAPixel) {
    // No language data: reaching the engine would be a failure, not a size error. The large images are
    // never written, so their pages are never touched.
    const MissingLanguageData missing;
    const auto recognize = [](int w, int h) {
        return english.recognize(
            RasterImage(QImage(w, h, QImage::Format_RGBA8888_Premultiplied), PixelScale::x1));
    };
    // One zero side is enough to make a region empty, whatever the other side is.
    for (const auto& [w, h] : {std::pair{0, 0}, {0, 10}, {10, 0}}) {
        const auto result = recognize(w, h);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().is<RecognitionError::RegionEmpty>()) << w << "x" << h;
    }
    // 8001 × 5000 is 40,005,000 pixels, a single column over the limit, and the error carries the
    // refused size.
    const auto tooLarge = recognize(8001, 5000);
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(tooLarge.error(), RecognitionError::regionTooLarge(ImageSize(8001.0, 5000.0)));
    // Exactly 40,000,000 pixels passes the size check and goes on to the engine.
    const auto largest = recognize(8000, 5000);
    ASSERT_FALSE(largest.has_value());
    // Failed, and not a size error, shows that this image got past the check and stopped at the
    // missing language data.
    EXPECT_TRUE(largest.error().is<RecognitionError::Failed>());
}

TEST(TextRecognizer, ErrorMessages) {
    const std::vector<std::pair<RecognitionError, std::string>> cases{
        {RecognitionError::regionTooLarge(ImageSize(8001.0, 5000.0)),
         "That area is too large to recognise. Select a smaller one."},
        {RecognitionError::failed("the engine stopped"), "Text recognition failed: the engine stopped"},
        {RecognitionError::regionEmpty(), "That area looks empty."},
        {RecognitionError::noTextFound(), "No text found."},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), message);
    }
}

TEST(TextRecognizer, MeanConfidence) {
    // (0.5 + 1.0) / 2 = 0.75.
    EXPECT_FLOAT_EQ(
        (RecognizedText{{TextBlock{"a", {}, 0.5f}, TextBlock{"b", {}, 1.0f}}, "a\nb"}.meanConfidence()),
        0.75f);
    // Without blocks the mean is 0, not the result of a division by zero.
    EXPECT_FLOAT_EQ(RecognizedText{}.meanConfidence(), 0.0f);
}

TEST(TextRecognizer, MissingLanguageDataIsAFailureThatIsNotKept) {
    const QImage image = fixture("lines.png");
    {
        // The inner braces end this object's life, which restores TESSDATA_PREFIX before the final
        // read; without them that read would fail too.
        const MissingLanguageData missing;
        const auto result = english.recognize(viewOf(image));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().is<RecognitionError::Failed>());
        EXPECT_EQ(
            result.error().message(),
            "Text recognition failed: no language data is available for en-US (install tesseract-ocr-eng)");
    }
    // Once the data is there again the same recogniser reads the text.
    EXPECT_TRUE(english.recognize(viewOf(image)).has_value());
}

TEST(TextRecognizer, LanguagesWithoutDataArePassedOver) {
    // xx-YY has no engine code and is skipped, while en-GB maps to eng, so the list as a whole
    // still works.
    const QImage image = fixture("lines.png");
    // Nothing but English data is installed in the test environment.
    const auto result = TextRecognizer{{"xx-YY", "en-GB"}, true, false}.recognize(viewOf(image));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // With its only language skipped nothing is left to read with, and the message says "not
    // supported" where a known language would name the package to install.
    const TextRecognizer unsupported{{"xx-YY"}, true, false};
    EXPECT_EQ(unsupported.recognize(viewOf(image)).error().message(),
              "Text recognition failed: no language data is available for xx-YY (not supported)");
    // en-GB is served by the same eng data, yet the list gives en-US alone.
    EXPECT_EQ(TextRecognizer::supportedLanguages(), std::vector<std::string>{"en-US"});
}

TEST(TextRecognizer, OneEngineIsKeptPerLanguageSet) {
    const auto first = TesseractEngine::shared({{"eng"}, true});
    const auto again = TesseractEngine::shared({{"eng"}, true});
    const auto withoutCorrection = TesseractEngine::shared({{"eng"}, false});
    ASSERT_TRUE(first && again && withoutCorrection);
    // Addresses are compared: equal options must give the very same engine, and a change in the
    // second option alone must give another.
    EXPECT_EQ(first->get(), again->get());
    EXPECT_NE(first->get(), withoutCorrection->get());
}

TEST(RecognitionLanguages, LocaleIdentifiersMapToEngineCodes) {
    // Hyphen and underscore both separate the parts, nb maps to nor, and for Chinese the script
    // decides between chi_sim and chi_tra. An unknown language gives no code instead of a
    // fallback.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"en-US", "eng"},       {"en-GB", "eng"},       {"pt_BR", "por"},        {"nb-NO", "nor"},
        {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"xx-YY", std::nullopt},
    };
    for (const auto& [identifier, code] : cases) {
        EXPECT_EQ(RecognitionLanguages::tesseractCode(identifier), code) << identifier;
    }
    // A catalogue entry without an engine code could be offered but never read, so a new entry
    // needs its mapping as well.
    for (const auto& identifier : RecognitionLanguages::catalogue()) {
        EXPECT_TRUE(RecognitionLanguages::tesseractCode(identifier).has_value()) << identifier;
    }
    // Adding or removing a catalogue language means changing this count.
    EXPECT_EQ(RecognitionLanguages::catalogue().size(), 25u);
    // Package names take a hyphen where the engine code has an underscore.
    EXPECT_EQ(RecognitionLanguages::packageName("chi_sim"), "tesseract-ocr-chi-sim");
}
