#include "KPSettingsUI/SettingsWindowController.h"

#include "KPSettingsUI/SettingsRootView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

namespace kp {

SettingsWindowController::SettingsWindowController(SettingsStore& settings, HotKeyCenter& hotKeys,
                                                   SettingsPermissionBridge& permissions, AboutInfo about,
                                                   QObject* parent)
    : QObject(parent), settings_(settings), hotKeys_(hotKeys), permissions_(permissions) {
    window_ =
        std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                               Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    window_->setObjectName(QStringLiteral("settingsWindow"));
    window_->setWindowTitle(title);
    if (!about.icon.isNull()) window_->setWindowIcon(about.icon);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new SettingsRootView(settings_, hotKeys_, permissions_, std::move(about));
    layout->addWidget(root_, 0, Qt::AlignCenter);
    window_->setFixedSize(contentSize);
    // Closing hides the window; it is centred this once, and later showings keep where the user put it.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), contentSize);
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->installEventFilter(this);
}

SettingsWindowController::~SettingsWindowController() {
    if (window_) window_->removeEventFilter(this);
}

void SettingsWindowController::setMenuBar(QMenuBar* menuBar) {
    window_->layout()->setMenuBar(menuBar);
    window_->setFixedSize(contentSize.width(), contentSize.height() + menuBar->sizeHint().height());
}

void SettingsWindowController::present() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close && onClose) onClose();
    return QObject::eventFilter(watched, event);
}

} // namespace kp
