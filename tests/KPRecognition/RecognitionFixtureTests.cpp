// Recognition of rendered pages scored against their true text in reading order, as a user copies it.

#include "KPRecognition/TextRecognizer.h"

#include "RecognitionTestImages.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kp;
using namespace kp::test;

namespace {

// Runs of white space count as one space: line breaks and spaces are equally good between words here.
QString squashed(const QString& text) {
    return text.simplified();
}

// Edits (insertions, deletions, substitutions of UTF-16 units) to turn one text into the other.
int editDistance(const QString& a, const QString& b) {
    std::vector<int> previous(static_cast<std::size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const int substitution = previous[uj - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[uj] = std::min({previous[uj] + 1, current[uj - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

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
    };
    const TextRecognizer recognizer{{"en-US"}, true, false};
    for (const auto& c : cases) {
        const QString expected = squashed(expectedText(c.name));
        ASSERT_FALSE(expected.isEmpty()) << c.name;
        const QImage image = fixture((std::string(c.name) + ".png").c_str());
        const auto result = recognizer.recognize(viewOf(image));
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
        const QString actual = squashed(QString::fromStdString(result->plainText));
        const double rate = double(editDistance(actual, expected)) / double(expected.size());
        EXPECT_LE(rate, c.threshold) << c.name << "\n" << result->plainText;
    }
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
