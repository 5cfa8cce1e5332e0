// The editor window's size and place on its screen, its title, and its message line.
#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorMessageBar.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorWindowController.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace kp {

QRectF EditorWindowController::initialFrame(QSizeF logicalSize, QRectF visibleFrame, QSizeF around,
                                            QSizeF decoration) {
    // A window that shows the whole image at full size, title bar and borders included, gets exactly the
    // room it needs; a larger image gets nine tenths of the screen and is shown fitted.
    const auto side = [](double need, double available, double frame) {
        return need + frame <= available ? need : std::min(0.9 * available, need);
    };
    const double width =
        std::max(side(logicalSize.width() + around.width(), visibleFrame.width(), decoration.width()), 520.0);
    const double height = std::max(
        side(logicalSize.height() + around.height(), visibleFrame.height(), decoration.height()), 380.0);
    // Centred with its frame: the title bar goes above the content.
    return {visibleFrame.center().x() - width / 2,
            visibleFrame.center().y() - (height + decoration.height()) / 2 + decoration.height(), width,
            height};
}

QSizeF EditorWindowController::roomAroundImage() const {
    // The canvas fits its image with a margin on every side and never magnifies: it shows the image at full
    // size once the window leaves it that margin beside the menu bar, the toolbars and the status bar.
    QMainWindow* const w = window();
    w->ensurePolished();
    double barsWidth = 0;
    double barsHeight = 0;
    if (QWidget* menu = w->menuWidget(); menu && !menu->isHidden()) barsHeight += menu->sizeHint().height();
    for (QToolBar* bar : w->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (bar->isHidden()) continue;
        const Qt::ToolBarArea area = w->toolBarArea(bar);
        if (area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea)
            barsWidth += bar->sizeHint().width();
        else
            barsHeight += bar->sizeHint().height();
    }
    if (QStatusBar* status = w->findChild<QStatusBar*>(); status && !status->isHidden())
        barsHeight += status->sizeHint().height();
    // The window's own size hint counts the canvas (which has none) as nothing, and adds what the layout
    // puts between the bars.
    barsHeight = std::max(barsHeight, double(w->sizeHint().height()));
    const double margin = 2 * CanvasView::fitPadding;
    return {barsWidth + margin, barsHeight + margin};
}

QSizeF EditorWindowController::windowDecoration() {
    // The window manager's frame is known once a window of ours is on the screen; before that, room for a
    // usual title bar and borders.
    for (QWindow* shown : QGuiApplication::topLevelWindows()) {
        if (!shown->isVisible()) continue;
        const QMargins m = shown->frameMargins();
        if (m.top() > 0) return QSizeF(m.left() + m.right(), m.top() + m.bottom());
    }
    return {8, 32};
}

void EditorWindowController::placeWindow() {
    const QRectF visible = screen_ ? QRectF(screen_->availableGeometry()) : QRectF(0, 0, 1200, 800);
    const ScreenSize logical = parts_->store().raster().logicalSize();
    const QRectF frame = initialFrame(QSizeF(logical.width.value, logical.height.value), visible,
                                      roomAroundImage(), windowDecoration());
    QMainWindow* const w = window();
    if (screen_) w->setScreen(screen_);
    // Whole points outward: a window half a point short would show the image just below full size.
    w->setGeometry(static_cast<int>(std::floor(frame.x())), static_cast<int>(std::floor(frame.y())),
                   static_cast<int>(std::ceil(frame.width())), static_cast<int>(std::ceil(frame.height())));
}

QString EditorWindowController::captureTitle(const QDateTime& capturedAt) {
    if (!capturedAt.isValid()) return QStringLiteral("Screenshot");
    // Digits only, so the title reads the same under every locale.
    return QStringLiteral("Screenshot ") + capturedAt.toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

void EditorWindowController::setTitle(const QString& title) {
    window()->setWindowTitle(title);
}

void EditorWindowController::showNote(const QString& text) {
    parts_->messageBar().showNote(text);
}

void EditorWindowController::showFailure(const QString& text) {
    parts_->messageBar().showFailure(text);
}

} // namespace kp
