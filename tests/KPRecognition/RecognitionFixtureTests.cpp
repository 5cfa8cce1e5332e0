// Recognition of rendered pages scored against their true text in reading order, as a user copies it.

#include "KPRecognition/TesseractEngine.h"
#include "KPRecognition/TextRecognizer.h"

#include "CharacterErrorRate.h"
#include "RecognitionTestImages.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <vector>

using namespace kp;
using namespace kp::test;

namespace {

QString expectedText(const char* name) {
    QFile file(QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/") + QString::fromUtf8(name) + ".txt");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

struct FixtureCase {
    const char* name;
    double threshold; // the largest character error rate that passes
};

void PrintTo(const FixtureCase& c, std::ostream* out) {
    *out << c.name;
}

class RecognitionFixtureRates : public testing::TestWithParam<FixtureCase> {};

// One test per fixture: recognition under the sanitizers takes a while per page.
TEST_P(RecognitionFixtureRates, CharacterErrorRateAgainstTheTextInReadingOrder) {
    const FixtureCase& c = GetParam();
    const QString expected = expectedText(c.name);
    ASSERT_FALSE(expected.isEmpty()) << c.name;
    const QImage image = fixture((std::string(c.name) + ".png").c_str());
    const auto result = TextRecognizer{{"en-US"}, true, false}.recognize(viewOf(image));
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
    const double rate = characterErrorRate(QString::fromStdString(result->plainText), expected);
    EXPECT_LE(rate, c.threshold) << c.name << "\n" << result->plainText;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RecognitionFixtureRates,
    testing::Values(
        // A heading and byline across two columns with a 24-pixel gutter.
        FixtureCase{"article", 0.01},
        // Three columns of 360 pixels under a title.
        FixtureCase{"three-columns", 0.01},
        // Toolbar, sidebar, form, a white-on-blue button.
        FixtureCase{"application-screen", 0.03},
        // Large thin glyphs in a field cut off by the image's edges.
        FixtureCase{"light-text", 0.07},
        // A real X11 capture of a form in 12-pixel text (read as is: 0.107).
        FixtureCase{"settings-screen", 0.08},
        // Pages rendered by a browser (pages/ beside the fixtures), each against the command-line tool's
        // own rate on the same image: at most that, and tighter where the tool reads poorly.
        // Coloured ls output, prompts and a numbered listing on a dark ground.
        FixtureCase{"terminal", 0.0857},    // the tool: 0.0857
        FixtureCase{"terminal@2x", 0.0835}, // the tool: 0.0835
        // A dark-theme window: buttons, a sidebar, fields, a blue button (the tool: 0.1713 and 0.3519).
        FixtureCase{"dark-window", 0.05}, FixtureCase{"dark-window@2x", 0.05},
        // Monospaced code with underscores (the tool: 0.0360).
        FixtureCase{"code-listing", 0.0360},
        // Two columns under a bold heading, a byline 10 pixels above them and a footer across both (the
        // tool: 0.3909, reading across the columns).
        FixtureCase{"spanning-heading", 0.01},
        // A table without rules, rows 30 pixels apart, read row by row (the tool: 0.6118, column by column).
        FixtureCase{"table", 0.01},
        // The same table with its columns 70 pixels apart: read as whole lines, the wide blanks between cells
        // fill with invented marks (0.38 before; the tool: 0.047).
        FixtureCase{"tight-table", 0.03},
        // A dark sidebar beside lighter panels that cover most of the ground it shares with the content
        // (the tool: 0.6650).
        FixtureCase{"dark-settings", 0.01}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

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

namespace {

std::string linesOf(TesseractEngine& engine, const char* name) {
    const QImage image = fixture(name);
    const auto lines = engine.recognizeLines(viewOf(image));
    if (!lines) {
        return "error: " + lines.error();
    }
    std::string text;
    for (const auto& line : *lines) {
        text += line.text + '\n';
    }
    return text;
}

} // namespace

// Recognition depends on the image alone: a fresh engine reading an image first gives what the kept engine
// gives after reading other images, in either order.
TEST(RecognitionFixtures, TheSameImageGivesTheSameTextWhateverWasReadBefore) {
    const std::vector<const char*> names{"code-listing.png", "terminal.png"};
    std::vector<std::string> firstReads;
    for (const char* name : names) {
        auto fresh = TesseractEngine::load({{"eng"}, true});
        ASSERT_TRUE(fresh.has_value()) << fresh.error();
        firstReads.push_back(linesOf(**fresh, name));
    }
    auto shared = TesseractEngine::load({{"eng"}, true});
    ASSERT_TRUE(shared.has_value()) << shared.error();
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::size_t i = round == 0 ? k : names.size() - 1 - k;
            EXPECT_EQ(linesOf(**shared, names[i]), firstReads[i]) << names[i] << ", round " << round;
        }
    }
    // Line by line, what hangs below the baseline stays.
    EXPECT_NE(firstReads[0].find("name, _, rest"), std::string::npos) << firstReads[0];
}

// The same holds across processes: each image gives the text it gives here, whatever another process read
// first, in either order.
TEST(RecognitionFixtures, TheSameImageGivesTheSameTextInEveryProcessAndOrder) {
    const std::vector<std::string> names{"code-listing.png", "terminal.png", "prose-page.png"};
    const TextRecognizer english{{"en-US"}, true, false};
    std::map<std::string, std::string> here;
    QStringList paths;
    for (const std::string& name : names) {
        const auto result = english.recognize(viewOf(fixture(name.c_str())));
        ASSERT_TRUE(result.has_value()) << result.error().message();
        here[name] = result->plainText;
        paths << QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/") + QString::fromStdString(name);
    }
    for (const QStringList& order : {paths, QStringList(paths.rbegin(), paths.rend())}) {
        QProcess process;
        process.start(QStringLiteral(KP_RECOGNIZE_IN_ORDER), order);
        ASSERT_TRUE(process.waitForFinished(600000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QString said = QString::fromUtf8(process.readAllStandardOutput());
        for (const std::string& name : names) {
            SCOPED_TRACE(name + " after " + order.first().toStdString());
            const QString head = QStringLiteral("== ") + QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/") +
                                 QString::fromStdString(name) + u'\n';
            const qsizetype start = said.indexOf(head);
            ASSERT_GE(start, 0);
            qsizetype end = said.indexOf(QStringLiteral("\n== "), start + head.size());
            if (end < 0) end = said.size() - 1; // the last one's closing line feed
            EXPECT_EQ(said.mid(start + head.size(), end - start - head.size()).toStdString(), here[name]);
        }
    }
}

// Large bold glyphs ("w", "m") are solid dark shapes the size of a button: they are read as text, not
// turned white with their counters turned dark, which erased letters and wrote lines that were not there.
TEST(RecognitionFixtures, LargeBoldHeadingsKeepEveryLetter) {
    static const int fontId =
        QFontDatabase::addApplicationFont("/usr/share/fonts/opentype/inter/Inter-Bold.otf");
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0, "Inter"));
    font.setWeight(QFont::Bold);
    for (const int pixelSize : {34, 68}) {
        SCOPED_TRACE(pixelSize);
        QImage image = whiteImage(pixelSize * 12, pixelSize * 2);
        font.setPixelSize(pixelSize);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QColor(0x1b, 0x1b, 0x1b));
            painter.setFont(font);
            painter.drawText(pixelSize / 2, pixelSize * 3 / 2, QStringLiteral("Two Column Layout"));
        }
        const auto result = TextRecognizer{{"en-US"}, true, false}.recognize(viewOf(image));
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->plainText, "Two Column Layout");
    }
}
