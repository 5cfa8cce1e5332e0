#pragma once

#include <QLineEdit>
#include <QPointF>

#include <functional>

namespace kp {

struct Annotation;
class DocumentStore;

// The single-line field laid over a text annotation while it is typed on the canvas. One edit at a time:
// it ends once, either normally (Return, Tab, or the field losing the keyboard), which calls `onCommit` with
// the text, or abandoned (Escape), which calls `onCancel`.
class TextEditingOverlay final : public QLineEdit {
    Q_OBJECT

public:
    explicit TextEditingOverlay(QWidget* parent);

    std::function<void(const QString&)> onCommit;
    std::function<void()> onCancel;

    // Readies an edit of a text annotation of `store` in the annotation's colours: when it ends, the text
    // typed is written to the store, then `ended` runs.
    void prepare(DocumentStore& store, const Annotation& annotation, std::function<void()> ended);
    // Ends the edit normally; nothing when no edit is open.
    void finish();
    // Opens an edit: shows the field and gives it the keyboard with the caret after the last character.
    void open();
    // Lays the field over a text annotation whose box has its top-left at `topLeft` (view points), set at
    // `fontSize` image pixels, with `scale` view points to an image pixel: the text shows in the
    // annotation's font, size and place, and the field grows with what is typed so that all of it shows.
    void lay(QPointF topLeft, double fontSize, double scale);

    // The width the field needs for its text whole, caret included, in view points.
    [[nodiscard]] int widthForText() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void abandon();
    // Sizes the field to its text at the current layout.
    void fit();

    QPointF topLeft_;
    double fontSize_ = 0;
    double scale_ = 1;
};

} // namespace kp
