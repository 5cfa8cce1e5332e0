/*
 * Builds the result window and keeps its text, join option and status line in step. The original
 * blocks stay in the controller, so the option can rebuild the text at any time, while copying and
 * counting use the text as edited. The window is the controller's QObject parent and normally
 * deletes it, yet the controller may also be dropped first, even from its own close callback. The
 * closing_ flag, the alive_ token and the guarded pointers let either one go first without a
 * double delete.
 */
#include "KPRecognitionUI/TextResultWindowController.h"

#include "KPRecognition/ReadingOrder.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QWidget>

namespace kp {

namespace {

QFont systemFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    return font;
}

// Characters as the user sees them: a letter with its combining accents, or an emoji, counts once.
qsizetype visibleCharacters(const QString& text) {
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and returns -1 past the end, so each positive result closes one
    // visible character; "e" followed by a combining accent yields one.
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

} // namespace

// Top-level widget that deletes itself after closing. It holds the controller by QPointer because
// the controller can be gone before the window is.
class TextResultWindowController::Window final : public QWidget {
public:
    explicit Window(TextResultWindowController& owner) : QWidget(nullptr, Qt::Window), owner_(&owner) {
        setAttribute(Qt::WA_DeleteOnClose);
    }
    // Before the window deletes its children, the controller among them: the controller sees it go. One
    // dropped by its opener during the close is gone already.
    ~Window() override {
        if (owner_) owner_->window_ = nullptr;
    }

private:
    QPointer<TextResultWindowController> owner_;
};

TextResultWindowController::TextResultWindowController(const RecognizedText& result, bool removeLineBreaks)
    : blocks_(result.blocks), confidence_(result.meanConfidence()), removeLineBreaks_(removeLineBreaks) {
    // The window must exist before buildContent, which hangs the layout and the shortcut on
    // window_.
    auto* window = new Window(*this);
    window_ = window;
    window->setWindowTitle(QStringLiteral("Recognised Text"));
    window->resize(560, 420);
    window->installEventFilter(this);
    buildContent(QString::fromStdString(result.plainText));
    // From here the window owns the controller and deletes it along with its other children.
    setParent(window);
}

TextResultWindowController::~TextResultWindowController() {
    // Null means the window is already being destroyed and is deleting this controller as its
    // child, so nothing is left to do.
    if (!window_) return;
    window_->removeEventFilter(this);
    // Dropped inside the window's close event, the window deletes itself once that is over; dropped
    // otherwise, before its window, the window goes too.
    if (closing_) return;
    // Detached first, or the window would delete this controller again, as its child, while this
    // destructor is still running.
    setParent(nullptr);
    delete window_.data();
}

void TextResultWindowController::buildContent(const QString& text) {
    textView_ = new QPlainTextEdit;
    textView_->setPlainText(text);
    textView_->setFont(systemFont(13));
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->document()->setDocumentMargin(12);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Connected only after the first text is set: updateStatus writes to statusLabel_, which does
    // not exist yet at this point.
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] { updateStatus(false); });

    joinToggle_ = new QCheckBox(QStringLiteral("Join wrapped lines"));
    joinToggle_->setChecked(removeLineBreaks_);
    joinToggle_->setToolTip(
        QStringLiteral("Rejoin lines that were wrapped by the layout, keeping deliberate breaks."));
    // Connected after setChecked, so the starting state does not trigger a rebuild of the text.
    connect(joinToggle_, &QCheckBox::toggled, this, [this] { toggleJoin(); });

    statusLabel_ = new QLabel;
    statusLabel_->setFont(systemFont(11));
    QPalette secondary = statusLabel_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    statusLabel_->setPalette(secondary);

    copyButton_ = new QPushButton(QStringLiteral("Copy"));
    copyButton_->setDefault(true);
    connect(copyButton_, &QPushButton::clicked, this, [this] { copyText(); });
    // Return belongs to the text, which is editable; Ctrl+Return copies from anywhere in the window.
    auto* copyShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), window_.data());
    connect(copyShortcut, &QShortcut::activated, this, [this] { copyText(); });

    auto* bottomBar = new QHBoxLayout;
    bottomBar->setSpacing(10);
    bottomBar->setContentsMargins(14, 8, 14, 10);
    bottomBar->addWidget(joinToggle_);
    bottomBar->addStretch(1);
    bottomBar->addWidget(statusLabel_);
    bottomBar->addWidget(copyButton_);

    // Widgets added to this layout become children of the window, which is what frees them.
    auto* column = new QVBoxLayout(window_.data());
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(textView_, 1); // the text takes all extra height
    column->addLayout(bottomBar, 0);

    updateStatus(false);
}

QString TextResultWindowController::statusLine(const QString& text, float confidence, bool copied) {
    QStringList parts;
    if (copied) {
        parts << QStringLiteral("Copied");
    }
    // Counts line breaks plus one, so "a\nb" and "a\n" both give 2, while empty text gives 0.
    const qsizetype lines = text.isEmpty() ? 0 : text.count(QLatin1Char('\n')) + 1;
    parts << QString::number(lines) + (lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"));
    parts << QString::number(visibleCharacters(text)) + QStringLiteral(" characters");
    if (confidence > 0 && confidence < 0.5f) {
        parts << QStringLiteral("low confidence — check it against the image");
    }
    return parts.join(QStringLiteral(" · "));
}

void TextResultWindowController::updateStatus(bool copied) {
    statusLabel_->setText(statusLine(textView_->toPlainText(), confidence_, copied));
}

void TextResultWindowController::toggleJoin() {
    removeLineBreaks_ = joinToggle_->isChecked();
    // Joined from the stored blocks rather than the shown text, so switching the option back
    // restores the breaks.
    textView_->setPlainText(QString::fromStdString(ReadingOrder::join(blocks_, removeLineBreaks_)));
    updateStatus(false);
}

void TextResultWindowController::copyText() {
    const QString text = textView_->toPlainText();
    QGuiApplication::clipboard()->setText(text);
    if (onCopy) {
        onCopy(text);
    }
    // The "Copied" mark lasts until the next edit or toggle, since both refresh the status without
    // it.
    updateStatus(true);
}

void TextResultWindowController::present(const QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Only a window not yet showing is centred; a visible one keeps its place and is just brought
    // forward.
    if (screen && !window_->isVisible()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    textView_->setFocus(Qt::OtherFocusReason);
}

bool TextResultWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && onClose) {
        // The opener usually drops this controller from here, so nothing of it may be touched afterwards.
        closing_ = true;
        // The token and the callback are copied to the stack because the callback may destroy this
        // controller, and its members with it. Afterwards only the weak token tells whether
        // closing_ may still be written.
        const std::weak_ptr<bool> alive = alive_;
        const auto callback = onClose;
        callback();
        if (alive.lock()) {
            // Still alive, so the flag is cleared; otherwise a later destruction would leave the
            // window behind.
            closing_ = false;
        }
        // Returning false lets the window handle the close event itself, which its deletion on
        // close depends on.
        return false;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kp
