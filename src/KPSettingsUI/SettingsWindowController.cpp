#include "KPSettingsUI/SettingsWindowController.h"

#include "KPSettingsUI/SettingsRootView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace kp {

class SettingsWindowController::Window final : public QWidget {
public:
    explicit Window(SettingsWindowController& owner) : QWidget(nullptr, Qt::Window), owner_(owner) {
        setAttribute(Qt::WA_DeleteOnClose);
    }
    // Before the window deletes its children, the controller among them: the controller sees it go.
    ~Window() override {
        removeEventFilter(&owner_);
        owner_.window_ = nullptr;
    }

private:
    SettingsWindowController& owner_;
};

SettingsWindowController::SettingsWindowController(SettingsStore& settings, HotKeyCenter& hotKeys,
                                                   SettingsPermissionBridge& permissions, AboutInfo about,
                                                   KeyboardLayoutSource keyboardLayout,
                                                   HotkeysPane::CommandLines commandLines)
    : settings_(settings), hotKeys_(hotKeys), permissions_(permissions) {
    auto* window = new Window(*this);
    window_ = window;
    window_->setObjectName(QStringLiteral("settingsWindow"));
    window_->setWindowTitle(title);
    if (!about.icon.isNull()) window_->setWindowIcon(about.icon);
    auto* layout = new QVBoxLayout(window);
    const QSize tabs = SettingsRootView::tabSize;
    const int sides = (contentSize.width() - tabs.width()) / 2,
              ends = (contentSize.height() - tabs.height()) / 2;
    layout->setContentsMargins(sides, ends, sides, ends);
    root_ = new SettingsRootView(settings_, hotKeys_, permissions_, std::move(about),
                                 std::move(keyboardLayout), std::move(commandLines));
    layout->addWidget(root_);
    // Centred this once; later showings keep where the user put it.
    fitToScreen(QGuiApplication::primaryScreen(), true);
    window_->installEventFilter(this);
    setParent(window);
}

SettingsWindowController::~SettingsWindowController() {
    // Deleted before its window: the window goes too.
    if (window_) {
        setParent(nullptr);
        delete window_.data();
    }
}

void SettingsWindowController::setMenuBar(QMenuBar* menuBar) {
    window_->layout()->setMenuBar(menuBar);
    menuBarHeight_ = menuBar->sizeHint().height();
    fitToScreen(QGuiApplication::primaryScreen(), true);
}

QSize SettingsWindowController::preferredSize() const {
    return {contentSize.width(), contentSize.height() + menuBarHeight_};
}

void SettingsWindowController::fitToScreen(const QScreen* screen, bool center) {
    if (!screen) {
        window_->resize(preferredSize());
        return;
    }
    const QRect available = screen->availableGeometry();
    // The window manager's frame is known only once the window is shown; until then leave room for a
    // title bar and borders.
    QMargins frame(4, 32, 4, 4);
    if (window_->isVisible()) {
        const QRect outer = window_->frameGeometry(), inner = window_->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    const QSize room = available.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
    // The panes scroll: the window may be as small as the screen needs, never larger than the screen, and
    // never narrower than the row of tabs, which neither elides nor scrolls.
    const QSize least = minimumSize.expandedTo(QSize(window_->minimumSizeHint().width(), 0));
    window_->setMinimumSize(least.boundedTo(room));
    QSize size = window_->isVisible() ? window_->size() : preferredSize();
    size = size.boundedTo(room);
    window_->resize(size);
    // A window's position is its frame's: the whole frame, title bar included, stays on the screen.
    const QSize outer = size.grownBy(frame);
    QRect placed(window_->pos(), outer);
    if (center) placed.moveCenter(available.center());
    placed.moveLeft(std::clamp(placed.left(), available.left(),
                               std::max(available.left(), available.right() - outer.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), available.top(),
                              std::max(available.top(), available.bottom() - outer.height() + 1)));
    window_->move(placed.topLeft());
}

void SettingsWindowController::present() {
    // A window that would overhang its screen (a smaller or more scaled one than when it was placed) is
    // brought back onto it.
    const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        if (!available.contains(window_->isVisible() ? window_->frameGeometry() : window_->geometry()))
            fitToScreen(screen, false);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return QObject::eventFilter(watched, event);
    // Ctrl+W closes it, as it closes every window of the application; a control that takes the key keeps it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Close)) {
        window_->close();
        return true;
    }
    if (event->type() == QEvent::Close && onClose) onClose();
    return QObject::eventFilter(watched, event);
}

} // namespace kp
