/*
 * Drives the result window through its own widgets and checks the status line, copying, joining
 * lines and closing. The results are built by hand, so no recognition runs. The status line
 * depends on the current text, the confidence and whether the text was just copied, so the tests
 * read it again after each action. Callbacks are set before the action that should fire them.
 */
#include "KPRecognitionUI/TextResultWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kp;

namespace {

// Each block is 20 high, so lines placed at y 0 and y 40 do not overlap.
TextBlock block(std::string text, double x, double y, double width, float confidence = 0.9f) {
    return TextBlock{std::move(text), ImageRect(x, y, width, 20.0), confidence};
}

// Two lines: the first reaches the right edge and ends in a letter, so joining puts a space between them.
RecognizedText wrappedResult() {
    std::vector<TextBlock> blocks{block("a wrapped", 0, 0, 1000), block("line", 0, 40, 300)};
    return RecognizedText{blocks, "a wrapped\nline"};
}

QString status(const TextResultWindowController& controller) {
    return controller.statusLabel()->text();
}

} // namespace

TEST(TextResultWindowController, StatusLineCountsLinesAndVisibleCharacters) {
    struct Case {
        QString text;
        float confidence;
        bool copied;
        QString expected;
    };
    // A line break counts as a character and a trailing one opens another line. An accented letter
    // made of two code points counts once, as does an emoji, so that case gives 3 and not its 5
    // UTF-16 units. The warning shows at 0.42 but not at 0.5, and not for empty text even at 0.
    const std::vector<Case> cases{
        {"a\nb", 0.9f, false, "2 lines · 3 characters"},
        {"a\nb", 0.9f, true, "Copied · 2 lines · 3 characters"},
        {"", 0, false, "0 lines · 0 characters"},
        {"one line", 0.9f, false, "1 line · 8 characters"},
        {"ends\n", 0.9f, false, "2 lines · 5 characters"},
        {"e\u0301 \U0001F600", 0.9f, false, "1 line · 3 characters"},
        {"x", 0.42f, false, "1 line · 1 characters · low confidence — check it against the image"},
        {"x", 0.5f, false, "1 line · 1 characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextResultWindowController::statusLine(c.text, c.confidence, c.copied), c.expected)
            << c.text.toStdString();
    }
}

TEST(TextResultWindowController, ShowsTheRecognizersTextAndCopiesIt) {
    TextResultWindowController controller(wrappedResult(), false);
    EXPECT_EQ(controller.window()->windowTitle(), "Recognised Text");
    EXPECT_EQ(controller.textView()->toPlainText(), "a wrapped\nline");
    EXPECT_FALSE(controller.joinToggle()->isChecked());
    // 9 characters, the line break and 4 more make 14.
    EXPECT_EQ(status(controller), "2 lines · 14 characters");

    QString copied;
    controller.onCopy = [&](const QString& text) { copied = text; };
    controller.copyButton()->click();
    EXPECT_EQ(copied, "a wrapped\nline");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a wrapped\nline");
    EXPECT_EQ(status(controller), "Copied · 2 lines · 14 characters");

    // Any edit takes "Copied" away.
    controller.textView()->moveCursor(QTextCursor::End);
    controller.textView()->insertPlainText("!");
    EXPECT_EQ(status(controller), "2 lines · 15 characters");
}

TEST(TextResultWindowController, JoinOptionRebuildsTheTextFromTheBlocks) {
    TextResultWindowController controller(wrappedResult(), false);
    // This edit is there to be lost: toggling goes back to the blocks, so "typed " must be gone
    // from both texts below.
    controller.textView()->insertPlainText("typed ");
    controller.joinToggle()->setChecked(true);
    EXPECT_EQ(controller.textView()->toPlainText(), "a wrapped line");
    // A space replaces the line break, so the line count drops while the characters stay at 14.
    EXPECT_EQ(status(controller), "1 line · 14 characters");
    controller.joinToggle()->setChecked(false);
    EXPECT_EQ(controller.textView()->toPlainText(), "a wrapped\nline");
}

TEST(TextResultWindowController, NoBlocksMeansNoConfidenceWarning) {
    // The mean confidence of no blocks is 0, which would count as low, yet no warning may appear.
    // With joining on from the start, the plain text still shows although there are no blocks to
    // rebuild it from.
    TextResultWindowController controller(RecognizedText{{}, "text"}, true);
    EXPECT_TRUE(controller.joinToggle()->isChecked());
    EXPECT_EQ(status(controller), "1 line · 4 characters");
}

TEST(TextResultWindowController, ClosingCallsItsOwnOpenerWhichMayDropIt) {
    auto first = std::make_unique<TextResultWindowController>(wrappedResult(), false);
    auto second = std::make_unique<TextResultWindowController>(RecognizedText{{}, "other"}, false);
    int firstClosed = 0;
    int secondClosed = 0;
    QString secondCopied;
    // The reset destroys the controller while its window is still closing, so the controller
    // cannot touch its own members once this callback returns.
    first->onClose = [&] {
        ++firstClosed;
        first.reset(); // the opener drops the controller from its close callback
    };
    second->onClose = [&] { ++secondClosed; };
    second->onCopy = [&](const QString& text) { secondCopied = text; };

    first->present();
    second->present();
    first->window()->close();
    EXPECT_EQ(firstClosed, 1);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(secondClosed, 0);
    // Runs events still queued after the close, now that the first controller is gone.
    QApplication::processEvents();

    // The second controller must keep working, with its own callbacks, after the first was
    // destroyed.
    second->copyText();
    EXPECT_EQ(secondCopied, "other");
    second->window()->close();
    EXPECT_EQ(secondClosed, 1);
    // Nobody dropped this controller, so its window can still be asked after closing and is merely
    // hidden.
    EXPECT_FALSE(second->window()->isVisible());
}
