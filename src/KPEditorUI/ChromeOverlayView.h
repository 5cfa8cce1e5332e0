#pragma once

#include <QPointer>
#include <QWidget>

namespace kp {

class CanvasView;

// A transparent view over the canvas that draws its chrome (grid, guides, handles, area selection). It is
// separate so that the chrome can be redrawn on every pointer event without touching the raster or the
// annotation views, and it never takes a click.
class ChromeOverlayView final : public QWidget {
    Q_OBJECT

public:
    explicit ChromeOverlayView(CanvasView* canvas);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<CanvasView> canvas_;
};

} // namespace kp
