// Text recognition from the screen: the selection's crop through the real recogniser, onto the clipboard,
// confirmed on the status item and shown in the recognised-text window as the setting says.
#include "AppTesting.h"

#include "KPEditorUI/EditorCommands.h"
#include "KPEditorUI/EditorWindowController.h"
#include "KPRecognitionUI/TextResultWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kp {
namespace {

using test::AppFixture;

std::string text(const QString& s) {
    return s.toStdString();
}

// Black DejaVu Sans lines on white, one line per entry; an empty entry leaves a line's room blank.
RasterImage textImage(const QStringList& lines) {
    // Static, so the font is registered on the first call and the id kept for the process. If the
    // file cannot be loaded the id is -1, its family list is empty, and the font is looked up by
    // the plain name "DejaVu Sans" instead.
    static const int fontId =
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // Each line takes 56 pixels, with baselines at 60, 116, 172 and so on, so three lines make an
    // image 228 high. One line makes 116, a figure the blank-area case further down writes out by
    // hand and which must change along with this one.
    QImage image(720, 60 + 56 * int(lines.size()), QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0, "DejaVu Sans"));
    font.setPixelSize(30);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(font);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(30, 60 + 56 * i, lines[i]);
    return RasterImage(image, PixelScale::x1);
}

RasterImage fixture(const char* name) {
    const QImage image(QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/") + QString::fromUtf8(name));
    return RasterImage(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied), PixelScale::x1);
}

// Scripts what the area overlay will answer. The environment is asked for its area selection first
// and app.area is touched only after that, an order kept wherever app.area is used here. The image
// travels inside the selection, so what gets read is this picture. A later call replaces the
// answer, which is how one test reads twice.
void select(AppFixture& app, const RasterImage& image) {
    (void)app.env->areaSelection();
    app.area->answer = std::optional(AreaSelectionController::Selection(
        ScreenRect(ScreenPoint(0, 0), ScreenSize(image.qImage().width(), image.qImage().height())), image, 1,
        PixelScale::x1));
}

void recognize(AppFixture& app) {
    app.env->recognition().recognizeText();
    app.settle();
}

// The flash is the status item's title, and its confirmations begin with a space; a cancelled
// selection leaves the title empty.
QString flashTitle(AppFixture& app) {
    return app.env->statusItem()->title();
}

QString flashBody(AppFixture& app) {
    return app.env->statusItem()->toolTip();
}

} // namespace

TEST(RecognitionFlow, theTextGoesToTheClipboardAndTheWindowShowsIt) {
    AppFixture app;
    select(app, textImage({"Quarterly report", "Revenue grew quickly", "Costs fell sharply"}));
    recognize(app);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(text(copied), "Quarterly report\nRevenue grew quickly\nCosts fell sharply");
    EXPECT_EQ(text(flashTitle(app)), " Text copied");
    EXPECT_EQ(text(flashBody(app)), "3 lines");
    EXPECT_FALSE(app.env->captures().isCapturing());
    TextResultWindowController* window = app.env->windows().textResultWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->textView()->toPlainText(), copied);

    // Copy in the window confirms with the window's current text; blank lines are not counted.
    window->textView()->setPlainText(QStringLiteral("one\n\ntwo\nthree"));
    window->copyText();
    // The title is what proves a new confirmation here: both texts count as 3 lines, so the body
    // would read the same if the flash from the recognition were still up.
    EXPECT_EQ(text(flashTitle(app)), " Copied");
    EXPECT_EQ(text(flashBody(app)), "3 lines");

    // A second recognition replaces the window.
    QPointer<QWidget> first(window->window());
    select(app, textImage({"Second reading"}));
    recognize(app);
    EXPECT_EQ(text(flashBody(app)), "1 line");
    ASSERT_NE(app.env->windows().textResultWindow(), nullptr);
    EXPECT_NE(app.env->windows().textResultWindow(), window);
    EXPECT_EQ(text(app.env->windows().textResultWindow()->textView()->toPlainText()), "Second reading");
    // The old window may be deleted or merely hidden, and either counts as gone. The QPointer
    // turns null on deletion, so isNull has to be tested before isVisible is called.
    app.spinUntil([&] { return first.isNull() || !first->isVisible(); });
    EXPECT_TRUE(first.isNull() || !first->isVisible());

    // Closing it forgets it.
    app.env->windows().textResultWindow()->window()->close();
    // Forgetting may take a turn of the event loop, so the test waits. The result of the wait is
    // dropped, and the expectation after it is what turns a timeout into a failure.
    app.spinUntil([&] { return app.env->windows().textResultWindow() == nullptr; });
    EXPECT_EQ(app.env->windows().textResultWindow(), nullptr);
}

TEST(RecognitionFlow, withoutTheWindowSettingOnlyTheClipboardAndTheFlash) {
    AppFixture app;
    app.settings().setValue(Settings::showRecognisedText, false);
    select(app, textImage({"Nothing else shows"}));
    recognize(app);
    EXPECT_EQ(text(QApplication::clipboard()->text()), "Nothing else shows");
    EXPECT_EQ(text(flashBody(app)), "1 line");
    EXPECT_EQ(app.env->windows().textResultWindow(), nullptr);
}

// A clipboard that refuses the text is told as a failed copy, never as text copied, from the screen and
// in the editor alike; the window still shows what was read.
TEST(RecognitionFlow, aRefusedCopyIsSaidAndTheWindowStillShowsTheText) {
    struct RefusingClipboard final : TextClipboard {
        bool setText(const QString&) override { return false; }
    };
    // The clipboard is swapped through the fixture's services hook, the last argument. The empty
    // braces before it stand for the settings hook, unused here.
    AppFixture app(
        std::chrono::milliseconds(2500), QStringLiteral("/opt/kestrapix/bin/kestrapix"), {},
        [](AppServices& services) { services.textClipboard = std::make_unique<RefusingClipboard>(); });
    select(app, textImage({"Nothing was copied"}));
    recognize(app);
    EXPECT_EQ(text(flashTitle(app)), " Copy failed");
    EXPECT_EQ(text(flashBody(app)), "The clipboard did not take the text");
    ASSERT_NE(app.env->windows().textResultWindow(), nullptr);
    EXPECT_EQ(text(app.env->windows().textResultWindow()->textView()->toPlainText()), "Nothing was copied");

    QImage code(QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/qr-text.png"));
    app.env->windows().openEditor(CaptureResult(
        RasterImage(code.convertToFormat(QImage::Format_RGBA8888_Premultiplied), PixelScale::x1),
        CaptureProvenance(QDateTime::currentDateTime(), std::nullopt, PixelScale::x1, {}, std::nullopt,
                          false)));
    EditorWindowController* editor = app.env->windows().openEditors().front();
    QStringList said;
    // Connected before the command runs, as a message sent earlier would be lost. Joining with a
    // bar makes the check strict: a second message would show up as extra text after the expected
    // one.
    QObject::connect(editor, &EditorWindowController::statusMessage, [&](const QString& m) { said << m; });
    editor->run(*EditorCommands::commandFor("recogniseCodes"));
    EXPECT_EQ(text(said.join(u'|')), "Copy failed: the clipboard did not take the text");
}

TEST(RecognitionFlow, failuresLeaveTheClipboardAlone) {
    struct Case {
        const char* name;
        // Three states in one value: an error, an empty optional for a cancelled selection, or a
        // selection with its image.
        AreaSelectionController::Outcome selection;
        const char* title; // empty: nothing is said
        // Null stands for the message of the selection's own error, so it may be used only where
        // the selection failed; the check below calls error() on it.
        const char* body;
    };
    const RasterImage blank = textImage({""});
    const Case cases[] = {
        {"an empty-looking area",
         std::optional(AreaSelectionController::Selection(ScreenRect(ScreenPoint(0, 0), ScreenSize(720, 116)),
                                                          blank, 1, PixelScale::x1)),
         " No text found", "No text found."},
        {"the selection fails", std::unexpected(CaptureError::noDisplaysAvailable()), " No text found",
         nullptr},
        {"the selection is cancelled", std::optional<AreaSelectionController::Selection>(), "", "Kestrapix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture app;
        // The clipboard belongs to the whole application and outlives each fixture, so every round
        // puts a known text there before it starts.
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        (void)app.env->areaSelection();
        app.area->answer = c.selection;
        recognize(app);
        EXPECT_EQ(text(QApplication::clipboard()->text()), "kept");
        EXPECT_EQ(text(flashTitle(app)), c.title);
        if (c.body)
            EXPECT_EQ(text(flashBody(app)), c.body);
        else
            EXPECT_EQ(flashBody(app), c.selection.error().message());
        EXPECT_EQ(app.env->windows().textResultWindow(), nullptr);
        EXPECT_FALSE(app.env->captures().isCapturing());
    }
}

TEST(RecognitionFlow, withAnEditorInFrontTheEditorReadsItsOwnImageEvenDuringACapture) {
    AppFixture app;
    app.settings().setValue(Settings::showRecognisedText, false);
    app.env->windows().openEditor(CaptureResult(textImage({"Inside the editor"}),
                                                CaptureProvenance(QDateTime::currentDateTime(), std::nullopt,
                                                                  PixelScale::x1, {}, std::nullopt, false)));
    EditorWindowController* editor = app.env->windows().openEditors().front();
    editor->window()->activateWindow();
    // Activation goes through the window system and may arrive late. Without the wait, the command
    // could find no editor in front and turn to the area overlay instead.
    ASSERT_TRUE(app.spinUntil([&] { return QApplication::activeWindow() == editor->window(); }));

    (void)app.env->areaSelection();
    app.area->hold = true; // an area capture is running
    app.env->captures().captureArea();
    ASSERT_TRUE(app.env->captures().isCapturing());
    // No settling follows: the held capture is still running, and the editor's text is expected on
    // the clipboard as soon as the call returns.
    app.env->recognition().recognizeText();
    EXPECT_EQ(text(QApplication::clipboard()->text()), "Inside the editor");
    // The one call belongs to captureArea above; had recognition opened the overlay as well, this
    // would be 2.
    EXPECT_EQ(app.area->calls, 1);
}

// Screens as users meet them: a table reads row by row, its columns wide or tight apart, and a dark settings
// window keeps every item of its sidebar beside the lighter panels.
TEST(RecognitionFlow, tablesReadRowByRowAndDarkSidebarsKeepTheirItems) {
    struct Case {
        const char* fixture;
        // Each part is looked for separately in the whole text, so order is checked within a part
        // and not between parts. Newlines at a part's ends pin whole lines. The table parts stop
        // after 2019 and resume at 2021, so what is read between them cannot fail the test.
        std::vector<const char*> inOrder; // consecutive lines of the copied text
    };
    const Case cases[] = {
        {"table.png",
         {"Orders by year\nYear Orders Returns Revenue\n2019 1,204 87 15,300\n",
          "\n2021 1,367 92 16,110\n2022 1,290 78 15,840\n2023 1,425 121 17,020\n2024 1,502 96 17,490"}},
        {"tight-table.png",
         {"Year Orders Returns Revenue\n2019 1,204 87 15,300\n",
          "\n2021 1,367 92 16,110\n2022 1,290 78 15,840\n2023 1,425 121 17,020\n"}},
        {"dark-settings.png",
         {"General\nAppearance\nShortcuts\nCapture\nRecognition\nAdvanced\n", "\nTheme Dark\n",
          "\nWindow corners Rounded\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        AppFixture app;
        app.settings().setValue(Settings::showRecognisedText, false);
        select(app, fixture(c.fixture));
        recognize(app);
        const std::string copied = text(QApplication::clipboard()->text());
        for (const char* part : c.inOrder)
            EXPECT_NE(copied.find(part), std::string::npos) << part << "\nin\n" << copied;
        EXPECT_EQ(text(flashTitle(app)), " Text copied");
    }
}

// A QR code shown light on a dark page, read by the editor's code command.
TEST(RecognitionFlow, theEditorReadsALightCodeOnADarkPage) {
    AppFixture app;
    QImage code(QStringLiteral(KP_FIXTURES_DIR "/KPRecognition/qr-text.png"));
    code = code.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    code.invertPixels();
    QImage page(800, 500, QImage::Format_RGBA8888_Premultiplied);
    page.fill(QColor(24, 24, 27));
    {
        QPainter painter(&page);
        // Lighten keeps the larger value of each channel. Black pixels of the inverted code give
        // way to the page's 24, 24, 27 while white ones stay 255, so the code's background merges
        // with the page and leaves no darker box around it.
        painter.setCompositionMode(QPainter::CompositionMode_Lighten);
        painter.drawImage(420, 120, code);
    }
    app.env->windows().openEditor(CaptureResult(RasterImage(page, PixelScale::x1),
                                                CaptureProvenance(QDateTime::currentDateTime(), std::nullopt,
                                                                  PixelScale::x1, {}, std::nullopt, false)));
    EditorWindowController* editor = app.env->windows().openEditors().front();
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    editor->run(*EditorCommands::commandFor("recogniseCodes"));
    EXPECT_EQ(text(QApplication::clipboard()->text()), "Kestrapix ✓ ready");
}

} // namespace kp
