/*
 * Builds the permissions page and connects its buttons to the permission bridge. Each showing
 * starts a reload, a coroutine that waits for the bridge's refresh and then writes both status
 * labels, unless the pane was hidden, shown again or destroyed meanwhile. generation_ tells an
 * outdated reload from the current one. The diagnostics report and the relaunch failure sit in
 * form rows that stay hidden until there is something to show; the report is stored as well, and
 * copying uses the stored text.
 */
#include "KPSettingsUI/PermissionsPane.h"

#include "KPSettingsUI/PaneForm.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace kp {

namespace {

QWidget* buttonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : buttons)
        layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

QPushButton* button(const QString& title, const char* name) {
    auto* b = new QPushButton(title);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLabel* statusLabel(const char* name) {
    auto* label = new QLabel(PermissionsPane::checkingText);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The bridge is held by reference and reached from the button handlers and from reload, so it has
// to outlive the pane.
PermissionsPane::PermissionsPane(SettingsPermissionBridge& permissions, QWidget* parent)
    : QWidget(parent), permissions_(permissions) {
    using namespace PaneForm;
    QVBoxLayout* column = makeColumn(this);

    QFormLayout* screen = addSection(column, QStringLiteral("Screen Recording"));
    screenRecording_ = statusLabel("screenRecordingStatus");
    screen->addRow(QStringLiteral("Status"), screenRecording_);
    addCaption(screen,
               QStringLiteral("Required for every capture. In an X11 session any program may read the "
                              "screen, and nothing has to be granted; a Wayland session does not allow it."))
        ->setObjectName(QStringLiteral("screenRecordingCaption"));
    QPushButton* openScreen = button(QStringLiteral("Open Permissions Help"), "openScreenRecordingSettings");
    QPushButton* relaunchButton = button(QStringLiteral("Relaunch Kestrapix"), "relaunch");
    relaunchButton->setToolTip(
        QStringLiteral("The desktop applies this permission only when an app starts."));
    addField(screen, buttonRow({openScreen, relaunchButton}));
    relaunchFailure_ = addCaption(screen, {});
    relaunchFailure_->setObjectName(QStringLiteral("relaunchFailure"));
    // Hides the whole row with its empty label, so no gap is left; relaunch shows it when there is
    // a failure to report.
    screen->setRowVisible(relaunchFailure_, false);
    connect(openScreen, &QPushButton::clicked, this, [this] { permissions_.openScreenRecordingSettings(); });
    connect(relaunchButton, &QPushButton::clicked, this, &PermissionsPane::relaunch);

    QFormLayout* access = addSection(column, QStringLiteral("Synthetic Input"));
    accessibility_ = statusLabel("accessibilityStatus");
    access->addRow(QStringLiteral("Status"), accessibility_);
    addCaption(access,
               QStringLiteral("Only needed for automatic scrolling capture, which sends scroll events to "
                              "the window being captured. Manual scrolling capture needs no permission "
                              "at all."));
    QPushButton* openAccess = button(QStringLiteral("Open Permissions Help"), "openAccessibilitySettings");
    addField(access, buttonRow({openAccess}));
    connect(openAccess, &QPushButton::clicked, this, [this] { permissions_.openAccessibilitySettings(); });

    QFormLayout* diagnostics = addSection(column, QStringLiteral("Diagnostics"));
    addCaption(diagnostics,
               QStringLiteral("Reports what this build can actually see, including every copy of "
                              "Kestrapix on disk. Worth attaching to a bug report."));
    QPushButton* run = button(QStringLiteral("Run diagnostics"), "runDiagnostics");
    copy_ = button(QStringLiteral("Copy"), "copyDiagnostics");
    copy_->hide();
    addField(diagnostics, buttonRow({run, copy_}));
    connect(run, &QPushButton::clicked, this, &PermissionsPane::runDiagnostics);
    connect(copy_, &QPushButton::clicked, this, &PermissionsPane::copyDiagnostics);
    report_ = new QPlainTextEdit;
    report_->setObjectName(QStringLiteral("diagnosticsReport"));
    report_->setReadOnly(true);
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    report_->setLineWrapMode(QPlainTextEdit::NoWrap);
    report_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A 10 point font gives 9 points; a 7.5 point one would give 6.75 and is raised to 7. A font
    // sized in pixels reports -1 and ends at 7 as well.
    mono.setPointSizeF(std::max(7.0, font().pointSizeF() * 0.9));
    report_->setFont(mono);
    report_->setFixedHeight(150);
    diagnostics->addRow(report_);
    diagnostics->setRowVisible(report_, false);

    column->addStretch(1);
    alignLabelColumns(this);
}

QString PermissionsPane::screenRecordingText() const {
    return screenRecording_->text();
}

QString PermissionsPane::accessibilityText() const {
    return accessibility_->text();
}

void PermissionsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload(this, &permissions_, ++generation_);
}

// Counting on makes a reload that is still waiting outdated, so it writes nothing into a hidden
// pane.
void PermissionsPane::hideEvent(QHideEvent* event) {
    ++generation_;
    QWidget::hideEvent(event);
}

// Static, with the pane passed as a pointer, because the pane may be destroyed while the coroutine
// is suspended, and no member may be touched after that.
Task<void> PermissionsPane::reload(PermissionsPane* pane, SettingsPermissionBridge* permissions,
                                   std::uint64_t generation) {
    QPointer<PermissionsPane> alive(pane);
    co_await permissions->refresh();
    // Shown, hidden and shown again, the pane counts 1, 2, 3: the first reload returns with 1,
    // finds 3 and stops, and the second matches and writes. The null test comes first, as
    // generation_ can be read only from a living pane.
    if (!alive || alive->generation_ != generation) co_return;
    alive->screenRecording_->setText(permissions->screenRecordingSummary());
    alive->accessibility_->setText(permissions->accessibilitySummary());
    emit alive->refreshed();
}

void PermissionsPane::runDiagnostics() {
    diagnostics_ = permissions_.runDiagnostics();
    report_->setPlainText(*diagnostics_);
    copy_->show();
    // The form is reached through the report's parent, the section's group box, as no member keeps
    // it.
    if (auto* form = qobject_cast<QFormLayout*>(report_->parentWidget()->layout()))
        form->setRowVisible(report_, true);
}

// Does nothing before the first run, when there is no stored report yet.
void PermissionsPane::copyDiagnostics() {
    if (!diagnostics_) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*diagnostics_);
}

// A returned text is the reason the relaunch failed. Without one the label is emptied and its row
// hidden, which also removes the message of an earlier failure.
void PermissionsPane::relaunch() {
    const std::optional<QString> failure = permissions_.relaunch();
    relaunchFailure_->setText(failure.value_or(QString()));
    if (auto* form = qobject_cast<QFormLayout*>(relaunchFailure_->parentWidget()->layout()))
        form->setRowVisible(relaunchFailure_, failure.has_value());
}

} // namespace kp
