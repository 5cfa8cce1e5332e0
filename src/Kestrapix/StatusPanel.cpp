#include "Kestrapix/StatusPanel.h"

#include "Kestrapix/AppDesktop.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace kp {

namespace {

// From the top of the available area: the panel's top at the top, its bottom at the bottom.
constexpr int topInset = 32;
constexpr int bottomInset = 24;
// Room the window manager's frame may take around the panel (its title bar above), and the gap kept
// between the framed panel and the captured area.
constexpr int frameAbove = 32;
constexpr int frameAround = 6;
constexpr int gap = 12;
// The label's margins and the button below it.
constexpr int labelTop = 16;
constexpr int labelSide = 12;
constexpr int labelLeastHeight = 22;
constexpr int buttonGap = 10;
constexpr int buttonHeight = 28;
constexpr int buttonWidth = 80;
constexpr int bottomMargin = 12;

QRect regionRect(const ScreenRect& region) {
    return QRectF(region.origin.x.value, region.origin.y.value, region.size.width.value,
                  region.size.height.value)
        .toAlignedRect();
}

// The panel with what the window manager adds around it.
QRect framed(QRect panel) {
    return panel.adjusted(-frameAround, -frameAbove, frameAround, frameAround);
}

} // namespace

StatusPanel::StatusPanel(const QString& title, std::optional<ScreenRect> region, AppDesktop* desktop)
    : panel_(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)), region_(region) {
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setWindowTitle(title);
    panel_->installEventFilter(this);

    label_ = new QLabel(QStringLiteral("Starting\u2026"), panel_.get());
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    QFont font = label_->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    label_->setFont(font);

    button_ = new QPushButton(QStringLiteral("Cancel"), panel_.get());
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, &StatusPanel::cancel);
    // A window destroyed from outside (xdotool windowclose, a window manager's forced close) gets no close
    // event; the run it stands for must not go on unseen.
    if (desktop)
        destroyWatch_ = desktop->whenDestroyedFromOutside(*panel_, [this] {
            if (std::exchange(windowGone_, true)) return;
            cancel();
        });

    layOut();
}

StatusPanel::~StatusPanel() = default;

void StatusPanel::layOut() {
    // The label grows downwards to hold its whole text, wrapped; the panel grows with it.
    const int labelWidth = width - 2 * labelSide;
    const int labelHeight = std::max(labelLeastHeight, label_->heightForWidth(labelWidth));
    label_->setGeometry(labelSide, labelTop, labelWidth, labelHeight);
    const int buttonTop = labelTop + labelHeight + buttonGap;
    button_->setGeometry((width - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight);
    const int panelHeight = std::max(height, buttonTop + buttonHeight + bottomMargin);
    panel_->setFixedSize(width, panelHeight);
    place();
}

void StatusPanel::place() {
    std::vector<QRect> screens;
    QRect primary;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) primary = screen->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen->availableGeometry());
    if (screens.empty() && !primary.isEmpty()) screens.push_back(primary);
    const auto free = placement(screens, primary, region_, panel_->size());
    hasPlace_ = free.has_value();
    // Nowhere free: where it sits without an area, and whoever reads the screen hides it meanwhile.
    panel_->move((free ? *free : *placement(screens, primary, std::nullopt, panel_->size())).topLeft());
}

std::optional<QRect> StatusPanel::placement(const std::vector<QRect>& screens, QRect primary,
                                            std::optional<ScreenRect> region, QSize size) {
    if (screens.empty() && primary.isEmpty()) return QRect(QPoint(0, 0), size);
    const auto nearTop = [&](QRect available) {
        return QRect(QPoint(available.center().x() + 1 - size.width() / 2, available.top() + topInset), size);
    };
    if (!region) return nearTop(primary.isEmpty() ? screens.front() : primary);

    const QRect area = regionRect(*region);
    const QRect keepOut = area.adjusted(-gap, -gap, gap, gap);
    const auto fits = [&](QRect panel, QRect available) {
        const QRect outer = framed(panel);
        return available.contains(outer) && !outer.intersects(keepOut);
    };
    // The display being captured is the one that shows most of the area.
    std::vector<QRect> ordered = screens;
    std::stable_sort(ordered.begin(), ordered.end(), [&](QRect a, QRect b) {
        const QRect ia = a.intersected(area), ib = b.intersected(area);
        return qint64(ia.width()) * ia.height() > qint64(ib.width()) * ib.height();
    });

    const QRect& own = ordered.front();
    const int centeredX = std::clamp(area.center().x() + 1 - size.width() / 2, own.left() + frameAround,
                                     own.right() + 1 - frameAround - size.width());
    const int middleY = std::clamp(area.center().y() + 1 - size.height() / 2, own.top() + frameAbove,
                                   own.bottom() + 1 - frameAround - size.height());
    const QRect candidates[] = {
        // Near the top or the bottom of the display, where it sits when nothing is captured there.
        nearTop(own),
        QRect(QPoint(own.center().x() + 1 - size.width() / 2, own.bottom() + 1 - bottomInset - size.height()),
              size),
        // Just above, below, left of or right of the area.
        QRect(QPoint(centeredX, area.top() - gap - frameAround - size.height()), size),
        QRect(QPoint(centeredX, area.bottom() + 1 + gap + frameAbove), size),
        QRect(QPoint(area.left() - gap - frameAround - size.width(), middleY), size),
        QRect(QPoint(area.right() + 1 + gap + frameAround, middleY), size),
    };
    for (const QRect& candidate : candidates)
        if (fits(candidate, own)) return candidate;
    // The area fills its display: another display, if one is free.
    for (std::size_t i = 1; i < ordered.size(); ++i)
        if (fits(nearTop(ordered[i]), ordered[i])) return nearTop(ordered[i]);
    return std::nullopt;
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event) {
    // Closed through the window manager: the same as the button, so that the panel never goes while
    // what it stands for goes on.
    if (watched == panel_.get() && event->type() == QEvent::Close) cancel();
    return QObject::eventFilter(watched, event);
}

void StatusPanel::show() {
    if (windowGone_) return;
    panel_->show();
    panel_->raise();
}

bool StatusPanel::isShown() const {
    return !windowGone_ && panel_->isVisible();
}

void StatusPanel::hide() {
    panel_->hide();
}

void StatusPanel::setText(const QString& text) {
    if (label_->text() == text) return;
    label_->setText(text);
    if (windowGone_) return; // no window to lay out
    const bool shown = panel_->isVisible();
    const QSize before = panel_->size();
    layOut();
    if (shown && panel_->size() != before) show();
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
