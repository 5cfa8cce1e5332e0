#pragma once

#include <QLabel>
#include <QStringList>

namespace kp {

// The editor's status line: its parts joined by a middle dot, each shown whole, on as many lines as they
// need and never fewer than two, so that a reading coming and going does not move the canvas. A part
// never breaks inside itself; the lines break between parts.
class EditorStatusLine final : public QLabel {
    Q_OBJECT

public:
    explicit EditorStatusLine(QWidget* parent = nullptr);

    void setParts(const QStringList& parts);
    [[nodiscard]] const QStringList& parts() const { return parts_; }
    // The parts as they would read with unlimited room.
    [[nodiscard]] QString fullText() const;
    // The parts laid out in lines of at most `width` device-independent pixels, as shown.
    [[nodiscard]] QStringList linesFitting(int width) const;
    static constexpr int leastLines = 2;

    static constexpr QStringView separator = u"  \u00B7  ";

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();

    QStringList parts_;
};

} // namespace kp
