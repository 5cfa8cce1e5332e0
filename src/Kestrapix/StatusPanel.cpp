#include "Kestrapix/StatusPanel.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

namespace kp {

namespace {

// From the top of the available area: the panel's top at the top, its bottom at the bottom.
constexpr int topInset = 32;
constexpr int bottomInset = 24;
// A region whose top edge comes this close to the available area's top would sit under the panel.
constexpr double crowdedTop = 130.0;

} // namespace

StatusPanel::StatusPanel(const QString& title, std::optional<ScreenRect> region)
    : panel_(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)) {
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setWindowTitle(title);
    panel_->setFixedSize(width, height);

    label_ = new QLabel(QStringLiteral("Starting\u2026"), panel_.get());
    label_->setAlignment(Qt::AlignCenter);
    QFont font = label_->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    label_->setGeometry(12, 16, 276, 22);

    button_ = new QPushButton(QStringLiteral("Cancel"), panel_.get());
    button_->setGeometry(110, 48, 80, 28);
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, &StatusPanel::cancel);

    const QScreen* screen = QGuiApplication::primaryScreen();
    panel_->move(placement(screen ? screen->availableGeometry() : QRect(), region).topLeft());
}

StatusPanel::~StatusPanel() = default;

QRect StatusPanel::placement(QRect available, std::optional<ScreenRect> region) {
    if (available.isEmpty()) return QRect(QPoint(0, 0), QSize(width, height));
    const int x = available.center().x() + 1 - width / 2;
    const bool bottom = region && region->origin.y.value < available.top() + crowdedTop;
    const int y = bottom ? available.bottom() + 1 - bottomInset - height : available.top() + topInset;
    return QRect(x, y, width, height);
}

void StatusPanel::show() {
    panel_->show();
    panel_->raise();
}

void StatusPanel::hide() {
    panel_->hide();
}

void StatusPanel::setText(const QString& text) {
    label_->setText(text);
}

void StatusPanel::makeDoneButton() {
    button_->setText(QStringLiteral("Done"));
    // Return presses it once the panel has the keyboard, as a click on the panel gives it.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), panel_.get());
    connect(shortcut, &QShortcut::activated, button_, &QPushButton::click);
}

void StatusPanel::cancel() {
    wasCancelled_ = true;
    emit cancelled();
}

} // namespace kp
