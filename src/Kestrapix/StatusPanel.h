#pragma once
// The small floating panel shown while a scrolling capture runs (progress, and the button that ends it)
// or while the application waits for a permission. It is shown without taking the focus from the window
// being captured, and sits near the top of the primary screen unless the captured area reaches up there.

#include "KPGeometry/ScreenRect.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace kp {

class StatusPanel final : public QObject {
    Q_OBJECT

public:
    static constexpr int width = 300;
    static constexpr int height = 88;

    // Built and placed, not shown; `region` is the captured area in global screen points.
    StatusPanel(const QString& title, std::optional<ScreenRect> region);
    ~StatusPanel() override;
    StatusPanel(const StatusPanel&) = delete;
    StatusPanel& operator=(const StatusPanel&) = delete;

    // Shows the panel in front without activating the application.
    void show();
    void hide();

    void setText(const QString& text);
    // The button becomes "Done" and answers Return as well.
    void makeDoneButton();

    // The button's action; the flag stays set.
    void cancel();
    [[nodiscard]] bool wasCancelled() const { return wasCancelled_; }

    // Where the panel's content goes on a screen with that available area: centred, near the top, or near
    // the bottom when the region's top edge is within 130 points of the available area's top.
    [[nodiscard]] static QRect placement(QRect available, std::optional<ScreenRect> region);

    [[nodiscard]] QWidget* window() const { return panel_.get(); }
    [[nodiscard]] QLabel* label() const { return label_; }
    [[nodiscard]] QPushButton* button() const { return button_; }

signals:
    // After every press of the button.
    void cancelled();

private:
    std::unique_ptr<QWidget> panel_;
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
    bool wasCancelled_ = false;
};

} // namespace kp
