// Recognition of rendered pages scored against their true text in reading order, as a user copies it.

#include "KPRecognition/TextRecognizer.h"

#include "CharacterErrorRate.h"
#include "RecognitionTestImages.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace kp;
using namespace kp::test;

namespace {

QString expectedText(const char* name) {
    QFile file(QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/") + QString::fromUtf8(name) + ".txt");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(RecognitionFixtures, CharacterErrorRateAgainstTheTextInReadingOrder) {
    struct Case {
        const char* name;
        double threshold; // the largest character error rate that passes
    };
    const std::vector<Case> cases{
        {"article", 0.01},            // a heading and byline across two columns with a 24-pixel gutter
        {"three-columns", 0.01},      // three columns of 360 pixels under a title
        {"application-screen", 0.03}, // toolbar, sidebar, form, a white-on-blue button
        {"light-text", 0.07},         // large thin glyphs in a field cut off by the image's edges
        {"settings-screen", 0.08},    // a real X11 capture of a form in 12-pixel text (read as is: 0.107)
    };
    const TextRecognizer recognizer{{"en-US"}, true, false};
    // Twice over: the first recognition with a new engine reads the whole page on one instance, later ones
    // share the page's lines among several, and both must keep the reading order.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(round);
            const QString expected = expectedText(c.name);
            ASSERT_FALSE(expected.isEmpty()) << c.name;
            const QImage image = fixture((std::string(c.name) + ".png").c_str());
            const auto result = recognizer.recognize(viewOf(image));
            ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
            const double rate = characterErrorRate(QString::fromStdString(result->plainText), expected);
            EXPECT_LE(rate, c.threshold) << c.name << "\n" << result->plainText;
        }
    }
}

// Small text is read enlarged; what comes back is still in the image's own pixels.
TEST(RecognitionFixtures, SmallTextKeepsItsBoxesInTheImagesPixels) {
    const QImage image = fixture("settings-screen.png");
    const auto result = TextRecognizer{{"en-US"}, true, false}.recognize(viewOf(image));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    bool sawFolder = false;
    for (const TextBlock& block : result->blocks) {
        const ImageRect& r = block.rect;
        EXPECT_TRUE(r.minX().value >= 0 && r.minY().value >= 0 && r.maxX().value <= image.width() &&
                    r.maxY().value <= image.height())
            << block.string;
        if (block.string.find("Screenshots folder") != std::string::npos) {
            sawFolder = true;
            // The label's line on screen: rows 88 to 106, starting at column 35.
            EXPECT_NEAR(block.rect.origin.y.value, 89, 4) << block.string;
            EXPECT_NEAR(block.rect.origin.x.value, 35, 4) << block.string;
            EXPECT_LT(block.rect.size.height.value, 24) << block.string;
        }
    }
    EXPECT_TRUE(sawFolder) << result->plainText;
}

TEST(RecognitionFixtures, InterfaceScreensReadWithoutBordersAndWithLightOnDarkText) {
    const QImage image = fixture("application-screen.png");
    const auto result = TextRecognizer{{"en-US"}, true, false}.recognize(viewOf(image));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const std::string& text = result->plainText;
    // Borders of buttons and fields are no characters.
    EXPECT_EQ(text.find_first_of("|[]"), std::string::npos) << text;
    // White on blue, on its own line; sidebar items and form rows never share one.
    EXPECT_NE(text.find("Save changes"), std::string::npos) << text;
    EXPECT_NE(text.find("Inbox (12)\nStarred"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName Ada Lovelace\n"), std::string::npos) << text;
}
