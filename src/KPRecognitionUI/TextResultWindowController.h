#pragma once

#include "KPRecognition/TextBlock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScreen;

namespace kp {

// The recognised-text window: the text to read, edit and copy, with the option to join lines the layout had
// wrapped. Each recognition opens a fresh controller. The window deletes itself once it has closed, and
// this with it: its opener holds it by QPointer, and may also drop it from onClose. Main thread only.
class TextResultWindowController final : public QObject {
    Q_OBJECT

public:
    // removeLineBreaks is the join option's starting state (normally the "ocrRemoveLineBreaks" setting).
    // The text is shown as the recogniser joined it.
    TextResultWindowController(const RecognizedText& result, bool removeLineBreaks);
    ~TextResultWindowController() override;
    TextResultWindowController(const TextResultWindowController&) = delete;
    TextResultWindowController& operator=(const TextResultWindowController&) = delete;

    // Shows the window in front, with the text ready for the keyboard, centred on the screen given (the one
    // the text was read from), else on the primary screen.
    void present(const QScreen* screen = nullptr);

    // Called with the text the Copy button put on the clipboard.
    std::function<void(const QString&)> onCopy;
    // Called when the window is about to close.
    std::function<void()> onClose;

    // The checkbox: rebuilds the text from the blocks with the new option; edits are lost.
    void toggleJoin();
    // The Copy button.
    void copyText();

    // The status parts joined by " · ": the line and character counts, a low-confidence warning when
    // 0 < confidence < 0.5, and "Copied" in front after a copy.
    [[nodiscard]] static QString statusLine(const QString& text, float confidence, bool copied);

    [[nodiscard]] QWidget* window() const { return window_.data(); }
    [[nodiscard]] QPlainTextEdit* textView() const { return textView_; }
    [[nodiscard]] QLabel* statusLabel() const { return statusLabel_; }
    [[nodiscard]] QCheckBox* joinToggle() const { return joinToggle_; }
    [[nodiscard]] QPushButton* copyButton() const { return copyButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Window;

    void buildContent(const QString& text);
    void updateStatus(bool copied);

    std::vector<TextBlock> blocks_;
    float confidence_ = 0;
    bool removeLineBreaks_ = false;
    bool closing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // tells a callback whether it dropped us
    QPointer<QWidget> window_;
    QPlainTextEdit* textView_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QCheckBox* joinToggle_ = nullptr;
    QPushButton* copyButton_ = nullptr;
};

} // namespace kp
