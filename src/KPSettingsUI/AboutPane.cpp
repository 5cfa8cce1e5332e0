/*
 * Lays out a scrollable column with an optional icon, the program's name and version, a short
 * description, two rows of facts and two buttons. The whole column is built once, in the
 * constructor, with small helpers for the repeated labels and lines. The buttons lead to
 * copyDiagnostics(), which puts text on the clipboard, and openScreenshotsFolder(), which hands
 * the folder from the settings to the replaceable openFolder callback.
 */
#include "KPSettingsUI/AboutPane.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kp {

namespace {

// The label is made without a parent; the layout it is added to gives it one, and with it an
// owner. The scale multiplies the default font's point size, so text follows the user's font
// setting.
QLabel* centered(const QString& text, double scale = 1.0, bool dimmed = false) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    if (dimmed) {
        QPalette p = label->palette();
        QColor c = p.color(QPalette::WindowText);
        // Changing just the alpha keeps the theme's own text colour, so the dimmed text suits
        // light and dark palettes alike.
        c.setAlphaF(0.62);
        p.setColor(QPalette::WindowText, c);
        label->setPalette(p);
    }
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The divider's margins: a line that stops short of the pane's edges.
QWidget* inset(QWidget* widget, int horizontal) {
    // The margins belong to a layout, so the widget needs a box around it. Adding it to that
    // layout makes the box its parent.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(horizontal, 0, horizontal, 0);
    layout->addWidget(widget);
    return box;
}

} // namespace

// The store is held by reference and must outlive the pane. The info parameter has been moved from
// by the time the body runs, so the body reads info_ instead.
AboutPane::AboutPane(const SettingsStore& settings, AboutInfo info, QWidget* parent)
    : QWidget(parent), openFolder([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      settings_(settings), info_(std::move(info)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The content takes the viewport's width, so the wrapped labels reflow when the pane narrows;
    // there is no horizontal scroll bar to fall back on.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 28, 12, 28);
    stack->setSpacing(18);
    scroll->setWidget(content);

    if (!info_.icon.isNull()) {
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("icon"));
        // The label picks the pixmap for its screen's pixel ratio, so the icon stays sharp at 2×.
        icon->setPixmap(info_.icon.pixmap(QSize(96, 96), devicePixelRatioF()));
        // QIcon may return a pixmap smaller than requested; the fixed size and the scaling still
        // fill 96 by 96.
        icon->setFixedSize(96, 96);
        icon->setScaledContents(true);
        stack->addWidget(icon, 0, Qt::AlignHCenter);
    }

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    QLabel* title = centered(QStringLiteral("Kestrapix"), 1.8);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    heading->addWidget(title);
    QLabel* version = centered(info_.versionText(), 1.0, true);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    heading->addWidget(version);
    stack->addLayout(heading);

    QLabel* description =
        centered(QStringLiteral("A screenshot tool for people who need the pixels to be right: "
                                "scrolling capture, measurement, colour and contrast, and text "
                                "recognition."),
                 1.0, true);
    stack->addWidget(inset(description, 40));
    stack->addWidget(inset(divider(), 60));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Created by"), QStringLiteral("The Kestrapix developers")},
        {QStringLiteral("Privacy"),
         QStringLiteral("No accounts, no telemetry, nothing leaves this computer")},
    };
    int r = 0;
    for (const auto& [name, value] : rows) {
        QLabel* key = centered(name, 1.0, true);
        // centered() turns wrapping on and centres the text. Both are undone so that the key stays
        // on one line, right-aligned next to its value.
        key->setWordWrap(false);
        key->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* val = new QLabel(value);
        val->setTextInteractionFlags(Qt::TextSelectableByMouse);
        val->setWordWrap(false);
        grid->addWidget(key, r, 0);
        grid->addWidget(val, r, 1);
        ++r;
    }
    auto* gridBox = new QHBoxLayout;
    // Equal stretches on both sides keep the grid at its natural width in the middle of the pane.
    gridBox->addStretch(1);
    gridBox->addLayout(grid);
    gridBox->addStretch(1);
    stack->addLayout(gridBox);
    stack->addWidget(inset(divider(), 60));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* copy = new QPushButton(QStringLiteral("Copy Diagnostics"));
    copy->setObjectName(QStringLiteral("copyDiagnostics"));
    auto* folder = new QPushButton(QStringLiteral("Open Screenshots Folder"));
    folder->setObjectName(QStringLiteral("openScreenshotsFolder"));
    connect(copy, &QPushButton::clicked, this, &AboutPane::copyDiagnostics);
    connect(folder, &QPushButton::clicked, this, &AboutPane::openScreenshotsFolder);
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(folder);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    QLabel* footnote = centered(QStringLiteral("© The Kestrapix developers"), 0.85, true);
    stack->addWidget(footnote);
    // Takes up the spare height, so the column stays at the top of a tall window.
    stack->addStretch(1);
}

void AboutPane::copyDiagnostics() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(info_.diagnosticsSummary());
}

void AboutPane::openScreenshotsFolder() {
    // Calling an empty std::function would throw, hence the test. The folder is read at the click,
    // so a changed setting applies without rebuilding the pane.
    if (openFolder) openFolder(QUrl::fromLocalFile(settings_.screenshotFolder()));
}

} // namespace kp
