#pragma once
// A one-line label that cuts a text too long for it at its beginning ("…/Pictures/Screenshots") and shows
// the whole text as its tooltip.

#include <QLabel>
#include <QString>

namespace kp {

class HeadElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit HeadElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    [[nodiscard]] const QString& fullText() const { return fullText_; }

    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString fullText_;
};

} // namespace kp
