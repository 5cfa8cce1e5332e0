/*
 * Builds either a form of shortcut recorders or a list of command lines to copy, depending on
 * whether the desktop lets programs set keys, and keeps the rows in step with the hot key centre.
 * A recorder's callbacks lead to start, cancel and capture; these change recording_ through
 * setRecording, which also suspends and resumes the centre's hot keys. capture checks a recorded
 * combination step by step and hands it to the centre only when no check refuses it. refreshRows
 * redraws the rows from the centre's state, so no row keeps a copy of its binding.
 */
#include "KPSettingsUI/HotkeysPane.h"

#include "KPSettingsUI/PaneForm.h"
#include "KPSettingsUI/RecorderView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace kp {

namespace {

// The modifiers that make a combination safe to grab everywhere: Ctrl, Meta (Super) and Alt.
constexpr std::uint32_t grabbingModifiers = HotKeyBinding::ctrl | HotKeyBinding::super | HotKeyBinding::alt;

QIcon clearIcon(const QWidget* widget) {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("edit-clear"));
    return themed.isNull() ? widget->style()->standardIcon(QStyle::SP_LineEditClearButton) : themed;
}

// Changes only the text colour in a copy of the widget's palette; the other roles stay as they
// were.
QPalette warningPalette(const QWidget* widget) {
    QPalette orange = widget->palette();
    orange.setColor(QPalette::WindowText, QColor(0xc2, 0x5a, 0x00));
    return orange;
}

} // namespace

// The centre is held by reference and used again in the destructor, so it has to outlive the pane.
HotkeysPane::HotkeysPane(HotKeyCenter& hotKeys, LayoutSource layoutSource, CommandLines commandLines,
                         QWidget* parent)
    : QWidget(parent), hotKeys_(hotKeys), layoutSource_(std::move(layoutSource)) {
    if (layoutSource_) layout_ = layoutSource_();
    QVBoxLayout* column = PaneForm::makeColumn(this);
    if (hotKeys_.desktopSetsNoKeys())
        addCommandLines(column, commandLines);
    else
        addRecorders(column);
    column->addStretch(1);
    PaneForm::alignLabelColumns(this);

    connect(&hotKeys_, &HotKeyCenter::bindingsChanged, this, &HotkeysPane::refreshRows);
    connect(&hotKeys_, &HotKeyCenter::assignedTriggersChanged, this, &HotkeysPane::refreshRows);
    refreshRows();
}

void HotkeysPane::addCommandLines(QVBoxLayout* column, const CommandLines& commandLines) {
    using namespace PaneForm;
    QFormLayout* commands = addSection(column, QStringLiteral("Capture commands"));
    addCaption(
        commands,
        QStringLiteral("This desktop lets no program set global keys of its own. To start a capture "
                       "from the keyboard, open the desktop's keyboard settings, add a custom shortcut, "
                       "and give it one of these commands."));
    // One width for every field, the longest command's with room to spare, so the buttons line up.
    int width = 0;
    for (const auto& [id, commandLine] : commandLines)
        width = std::max(width, fontMetrics().horizontalAdvance(commandLine));
    // With a longest command of 300 pixels and an average character of 8, each field gets at least
    // 300 + 6 * 8 = 348 pixels.
    width += fontMetrics().averageCharWidth() * 6;
    for (const auto& [id, commandLine] : commandLines) {
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* field = new QLineEdit(commandLine);
        // fromUtf8 reads up to a terminating NUL here, so rawValue has to return NUL-terminated
        // text.
        field->setObjectName(QString::fromUtf8(HotKeyIDs::rawValue(id).data()));
        field->setReadOnly(true);
        field->setMinimumWidth(width);
        auto* copy = new QPushButton(QStringLiteral("Copy"));
        copy->setObjectName(field->objectName() + QStringLiteral("Copy"));
        copy->setToolTip(QStringLiteral("Copy this command"));
        copy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The command is captured by copy, since the map it comes from is a constructor parameter
        // and is gone by the time the button is clicked.
        connect(copy, &QPushButton::clicked, this,
                [commandLine] { QGuiApplication::clipboard()->setText(commandLine); });
        layout->addWidget(field);
        layout->addWidget(copy);
        layout->addStretch(1);
        commands->addRow(HotKeyIDs::label(id), cell);
        copyButtons_.emplace(id, copy);
    }
}

void HotkeysPane::addRecorders(QVBoxLayout* column) {
    using namespace PaneForm;
    QFormLayout* shortcuts = addSection(column, QStringLiteral("Global shortcuts"));
    for (HotKeyID id : allCases<HotKeyID>) {
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        Row row;
        row.recorder = new RecorderView;
        row.recorder->setObjectName(QString::fromUtf8(HotKeyIDs::rawValue(id).data()));
        row.recorder->onStart = [this, id] { start(id); };
        row.recorder->onCancel = [this] { cancel(); };
        row.recorder->onCapture = [this, id](HotKeyBinding binding) { capture(binding, id); };
        // Looks at layout_ at the moment of the call and not at a copy, so a layout read anew in
        // showEvent counts at once. Without a layout no key has a position.
        row.recorder->positionOf = [this](std::uint32_t scanCode) -> std::optional<std::uint16_t> {
            return layout_ ? layout_->position(scanCode) : std::nullopt;
        };
        row.clear = new QToolButton;
        row.clear->setAutoRaise(true);
        row.clear->setIcon(clearIcon(this));
        row.clear->setToolTip(QStringLiteral("Remove this shortcut"));
        // Reached with Tab but not focused by a click, so clicking it does not pull the keyboard
        // focus from a recorder.
        row.clear->setFocusPolicy(Qt::TabFocus);
        // An unbound row keeps the button's room, so the fields of all rows stay the same width.
        QSizePolicy keep = row.clear->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        row.clear->setSizePolicy(keep);
        connect(row.clear, &QToolButton::clicked, this, [this, id] { clear(id); });
        row.held = new QLabel(heldText);
        row.held->setObjectName(row.recorder->objectName() + QStringLiteral("Held"));
        row.held->setToolTip(QStringLiteral("Another program has grabbed these keys, so they do nothing in "
                                            "Kestrapix. Record other keys for this action."));
        row.held->setPalette(warningPalette(row.held));
        row.held->hide();
        layout->addWidget(row.recorder);
        layout->addWidget(row.clear);
        layout->addWidget(row.held);
        layout->addStretch(1);
        shortcuts->addRow(HotKeyIDs::label(id), cell);
        rows_.emplace(id, row);
    }

    messageBox_ = new QWidget;
    messageBox_->setObjectName(QStringLiteral("messageBox"));
    auto* messageLayout = new QHBoxLayout(messageBox_);
    messageLayout->setContentsMargins(12, 4, 12, 4);
    auto* icon = new QLabel;
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    messageLabel_ = new QLabel;
    messageLabel_->setObjectName(QStringLiteral("message"));
    messageLabel_->setWordWrap(true);
    // The message contains key names, and a character such as < in one must appear as it is
    // instead of being taken for markup.
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setPalette(warningPalette(messageLabel_));
    messageLayout->addWidget(icon);
    messageLayout->addWidget(messageLabel_, 1);
    column->addWidget(messageBox_);
    messageBox_->hide();

    QFormLayout* defaults = addSection(column);
    auto* restore = new QPushButton(QStringLiteral("Restore defaults"));
    restore->setObjectName(QStringLiteral("restoreDefaults"));
    restore->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(restore, &QPushButton::clicked, this, &HotkeysPane::restoreDefaults);
    addField(defaults, restore);
    addCaption(defaults,
               QStringLiteral("These work anywhere, in any application. Defaults avoid Ctrl+Shift+3 and "
                              "Ctrl+Shift+4 because desktops often reserve those for their own "
                              "screenshot tool and would win silently."));
}

HotkeysPane::~HotkeysPane() {
    // The hot keys must not stay suspended after the pane is gone.
    if (recording_) hotKeys_.setSuspended(false);
}

RecorderView* HotkeysPane::recorder(HotKeyID id) const {
    const auto row = rows_.find(id);
    return row == rows_.end() ? nullptr : row->second.recorder;
}

QPushButton* HotkeysPane::copyButton(HotKeyID id) const {
    const auto button = copyButtons_.find(id);
    return button == copyButtons_.end() ? nullptr : button->second;
}

// Unlike recorder and copyButton, at() throws std::out_of_range for an id without a row, so this
// and heldMark are for a pane that shows recorders.
QToolButton* HotkeysPane::clearButton(HotKeyID id) const {
    return rows_.at(id).clear;
}

QLabel* HotkeysPane::heldMark(HotKeyID id) const {
    return rows_.at(id).held;
}

QString HotkeysPane::describe(const HotKeyBinding& binding) const {
    return binding.displayString(layout_);
}

void HotkeysPane::refreshRows() {
    const HotKeyCenter::Bindings& bindings = hotKeys_.bindings();
    for (const auto& [id, row] : rows_) {
        const auto found = bindings.find(id);
        const bool bound = found != bindings.end();
        // The desktop's own choice, where it makes one, is what the keys are.
        const std::optional<QString> assigned = bound ? hotKeys_.assignedTrigger(id) : std::nullopt;
        QString shown = bound ? describe(found->second) : QStringLiteral("Not set");
        // An assigned trigger replaces the name of our own binding. With Ctrl+Alt+A bound and an
        // empty trigger, the row reads unassignedText instead of Ctrl+Alt+A.
        if (assigned) shown = assigned->isEmpty() ? unassignedText : *assigned;
        row.recorder->apply(shown, recording_ == id);
        row.clear->setEnabled(bound);
        row.clear->setVisible(bound);
        // While a row records, the centre has let go of every grab: nothing is known to be held then.
        row.held->setVisible(bound && !assigned && !recording_ && !hotKeys_.isSuspended() &&
                             !hotKeys_.isRegistered(id));
    }
}

// The only place that changes recording_, which keeps it matched with the suspension of the hot
// keys. Asking for the state already in force returns at once, so cancel does nothing when no row
// is recording.
void HotkeysPane::setRecording(std::optional<HotKeyID> id) {
    if (id == recording_) return;
    // Resume before the keyboard is given back, suspend before it is taken: no key slips through either way.
    if (!id) hotKeys_.setSuspended(false);
    // Set before the refresh, which reads it to put this row's recorder into recording, take any
    // other out of it and hide the held marks.
    recording_ = id;
    refreshRows();
    if (id) hotKeys_.setSuspended(true);
}

void HotkeysPane::setMessage(std::optional<QString> message) {
    message_ = std::move(message);
    // A pane with command lines has no label; message_ is still kept for message().
    if (!messageLabel_) return;
    messageLabel_->setText(message_.value_or(QString()));
    messageBox_->setVisible(message_.has_value());
}

// Drops the message of the last attempt. If another row was recording, recording_ moves straight
// to this one and the hot keys stay suspended in between.
void HotkeysPane::start(HotKeyID id) {
    setMessage(std::nullopt);
    setRecording(id);
}

void HotkeysPane::cancel() {
    setRecording(std::nullopt);
}

// The binding goes first and the recording ends after it, so the hot keys resume with this
// shortcut already removed. Outside a recording the last step does nothing.
void HotkeysPane::clear(HotKeyID id) {
    (void)hotKeys_.setBinding(std::nullopt, id);
    setRecording(std::nullopt);
}

void HotkeysPane::restoreDefaults() {
    hotKeys_.resetToDefaults();
    setMessage(std::nullopt);
}

// Tests the combination for a needed modifier, then for use by another action, then against the
// desktop's screenshot shortcuts. The first refusal sets the message and returns before
// setBinding, so the old binding stays.
void HotkeysPane::capture(const HotKeyBinding& binding, HotKeyID id) {
    // The recording ends before anything is checked, so a refusal cannot leave the keyboard taken
    // or the hot keys suspended, and setBinding runs with the centre active again.
    setRecording(std::nullopt);
    const QString d = describe(binding);
    // Shift alone is not enough: Shift+A has none of the three bits, so the result is 0 and it is
    // refused, while Ctrl+Shift+A keeps the Ctrl bit and passes.
    if ((binding.modifiers & grabbingModifiers) == 0) {
        setMessage(
            d + QStringLiteral(" needs Ctrl, Meta or Alt — otherwise it would fire while you are typing."));
        return;
    }
    if (const auto other = hotKeys_.conflict(binding, id)) {
        setMessage(d + QStringLiteral(" is already used by “") + HotKeyIDs::label(*other) +
                   QStringLiteral("”."));
        return;
    }
    // systemShortcuts is public and may be replaced; calling an empty std::function would throw,
    // so an empty one counts as nothing reserved.
    const std::vector<HotKeyBinding> reserved =
        systemShortcuts ? systemShortcuts() : std::vector<HotKeyBinding>{};
    if (std::find(reserved.begin(), reserved.end(), binding) != reserved.end()) {
        setMessage(d + QStringLiteral(" belongs to the desktop's screenshot tool. The desktop would win, and "
                                      "nothing would happen."));
        return;
    }
    using Kind = HotKeyCenter::RegistrationResult::Kind;
    const HotKeyCenter::RegistrationResult result = hotKeys_.setBinding(binding, id);
    switch (result.kind) {
    case Kind::registered:
        setMessage(std::nullopt);
        break;
    case Kind::alreadyTakenBySystem:
        setMessage(d + QStringLiteral(" is held by another application."));
        break;
    case Kind::rejectedInsufficientModifiers:
        setMessage(d + QStringLiteral(" needs a modifier key."));
        break;
    case Kind::failed:
        setMessage(QStringLiteral("Could not register ") + d + QStringLiteral(" (error ") +
                   QString::number(result.status) + QStringLiteral(")."));
        break;
    }
    // A refused shortcut leaves the row on the binding it had.
    refreshRows();
}

// The layout is read before the refresh, because the names the rows show come from it.
void HotkeysPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (layoutSource_) layout_ = layoutSource_();
    refreshRows();
}

void HotkeysPane::hideEvent(QHideEvent* event) {
    // Leaving the tab or closing the window ends a recording: the keyboard and the hot keys come back.
    cancel();
    QWidget::hideEvent(event);
}

} // namespace kp
