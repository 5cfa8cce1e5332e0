#pragma once
// The small floating panel shown while a scrolling capture runs (progress, and the button that ends it)
// or while the application waits for a permission. It is shown without taking the focus from the window
// being captured, on the display being captured and never over the captured area; where no place is free
// the flow hides it while frames are read. Closing it does what its button does, and so does its window
// being destroyed by another client.

#include "KPGeometry/ScreenRect.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QWidget;

namespace kp {

class AppDesktop;

class StatusPanel final : public QObject {
    Q_OBJECT

public:
    static constexpr int width = 300;
    static constexpr int height = 88;

    // Built and placed, not shown; `region` is the captured area in global screen points. The desktop, where
    // given, tells when another client destroys the panel's window.
    StatusPanel(const QString& title, std::optional<ScreenRect> region, AppDesktop* desktop = nullptr);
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

    // Where the panel's content goes, given the displays' available areas: without a region near the top
    // of the primary display; with one on the display that shows most of it, near its top or bottom or
    // beside the region, else on another display, never where the panel and its window frame would
    // overlap the region. No value when no place is free.
    [[nodiscard]] static std::optional<QRect> placement(const std::vector<QRect>& screens, QRect primary,
                                                        std::optional<ScreenRect> region, QSize size);
    // Whether the panel has a place off the area; without one it sits where it would without an area,
    // and must be hidden while the area is read.
    [[nodiscard]] bool hasPlace() const { return hasPlace_; }
    [[nodiscard]] bool isShown() const;

    [[nodiscard]] QWidget* window() const { return panel_.get(); }
    [[nodiscard]] QLabel* label() const { return label_; }
    [[nodiscard]] QPushButton* button() const { return button_; }

signals:
    // After every press of the button, and when the panel is closed.
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void place();

    std::unique_ptr<QWidget> panel_;
    std::optional<ScreenRect> region_;
    bool hasPlace_ = true;
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
    bool wasCancelled_ = false;
    // Set once another client destroyed the panel's window: nothing is shown any more.
    bool windowGone_ = false;
    std::unique_ptr<QObject> destroyWatch_;
};

} // namespace kp
