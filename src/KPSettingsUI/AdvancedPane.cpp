/*
 * Builds the advanced preferences as a column of form sections whose controls write to the
 * SettingsStore and are refreshed from it. The toggles, pickers and speed slider go through the
 * shared SettingBinding helpers. The language box and the height field have handlers of their own,
 * since one stores its item's data and the other parses text in the user's locale; both store on
 * signals that only user input raises, so a refresh does not write back. The reset button leads to
 * confirmReset(), which asks through the confirmation callback before it resets the store.
 */
#include "KPSettingsUI/AdvancedPane.h"

#include "KPPersistence/SettingKeys.h"
#include "KPSettingsUI/PaneForm.h"
#include "KPSettingsUI/RecognitionLanguageNames.h"
#include "KPSettingsUI/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

namespace kp {

namespace {

// Adds no items itself: the box goes to bind() empty, along with the key whose enumeration it
// shows. The key's name doubles as the object name, by which the control can be found.
template <SettingEnumerationType E>
void picker(QFormLayout* form, SettingsStore& settings, const SettingKey<E>& key, const QString& text) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromStdString(key.name));
    SettingBinding::bind(box, settings, key);
    form->addRow(text, box);
}

// The whole number in the user's locale; a text that is no whole number stores nothing, as a number
// field would, and no range is imposed.
void bindHeight(QLineEdit* field, SettingsStore& settings) {
    // The lambdas capture key by value and so hold a copy of their own; settings is captured by
    // reference and must outlive the field.
    const auto& key = Settings::scrollingMaxHeight;
    // textEdited is raised by typing but not by setText(), so the rewrites below cannot store
    // anything. Each keystroke that leaves a whole number is stored: typing 1200 stores 1, 12, 120
    // and then 1200.
    QObject::connect(field, &QLineEdit::textEdited, field, [&settings, key](const QString& text) {
        bool ok = false;
        const qlonglong value = QLocale().toLongLong(text, &ok);
        if (ok) settings.setValue(key, std::int64_t(value));
    });
    // Once the user presses Return or leaves the field, the text is replaced by the stored value
    // in the locale's form. In an English locale 5000 becomes 5,000, and a leftover such as 12a
    // gives way to the last number stored.
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, &settings, key] {
        const QString shown = QLocale().toString(qlonglong(settings[key]));
        if (field->text() != shown) field->setText(shown);
    });
    SettingBinding::follow(settings, field, [field, &settings, key] {
        bool ok = false;
        const qlonglong typed = QLocale().toLongLong(field->text(), &ok);
        // Compares numbers, not texts. Without this return, the store's answer to a keystroke
        // would turn 5000 into 5,000 during typing and move the cursor to the end.
        if (ok && typed == settings[key]) return; // what the user is typing already says so
        field->setText(QLocale().toString(qlonglong(settings[key])));
    });
}

} // namespace

AdvancedPane::AdvancedPane(SettingsStore& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    using namespace PaneForm;
    QVBoxLayout* column = makeColumn(this);

    // ---- Text recognition
    QFormLayout* recognition = addSection(column, QStringLiteral("Text recognition"));
    auto* language = new QComboBox;
    language->setObjectName(QString::fromStdString(Settings::primaryOCRLanguage.name));
    for (const auto& option : RecognitionLanguageNames::options()) {
        // The label is for reading; the code kept as item data is what gets stored and what
        // findData() looks for below.
        language->addItem(RecognitionLanguageNames::shownLabel(option), option.code);
        if (!option.hasData) {
            const QString advice =
                option.package.isEmpty()
                    ? QStringLiteral("Text in this language cannot be recognised.")
                    : QStringLiteral("Install the package %1 to recognise text in this language.")
                          .arg(option.package);
            // A language without data can still be selected; the tooltip on its entry tells the
            // user what is lacking. The entry was just appended, so its index is count() - 1.
            language->setItemData(language->count() - 1, advice, Qt::ToolTipRole);
        }
    }
    // activated is raised by a choice the user makes, not by setCurrentIndex(), so showing a
    // stored language does not store it again.
    connect(language, &QComboBox::activated, this, [this, language](int index) {
        if (index >= 0)
            settings_.setValue(Settings::primaryOCRLanguage, language->itemData(index).toString());
    });
    SettingBinding::follow(settings_, language, [this, language] {
        // A stored code that is not on the list gives -1, which leaves the box with nothing
        // selected and the stored value untouched.
        const int index = language->findData(settings_[Settings::primaryOCRLanguage]);
        if (language->currentIndex() == index) return;
        // Holds back the box's change signals while it is brought in line with the store.
        const QSignalBlocker quiet(language);
        language->setCurrentIndex(index);
    });
    recognition->addRow(QStringLiteral("Primary language"), language);
    SettingBinding::addToggle(recognition, settings_, Settings::ocrRemoveLineBreaks,
                              QStringLiteral("Remove line breaks from recognised text"));

    // ---- Scrolling capture
    QFormLayout* scrolling = addSection(column, QStringLiteral("Scrolling capture"));
    auto* heightRow = new QWidget;
    auto* heightLayout = new QHBoxLayout(heightRow);
    heightLayout->setContentsMargins(0, 0, 0, 0);
    auto* height = new QLineEdit;
    height->setObjectName(QString::fromStdString(Settings::scrollingMaxHeight.name));
    height->setFixedWidth(90);
    height->setAlignment(Qt::AlignRight);
    // Bound before it is placed in the row; the field is the context object of its connections, so
    // they end when it is destroyed.
    bindHeight(height, settings_);
    auto* pixels = new QLabel(QStringLiteral("pixels"));
    dim(pixels);
    heightLayout->addWidget(height);
    heightLayout->addWidget(pixels);
    heightLayout->addStretch(1);
    scrolling->addRow(QStringLiteral("Maximum height"), heightRow);
    auto* speed = new QSlider(Qt::Horizontal);
    speed->setObjectName(QString::fromStdString(Settings::scrollingSpeed.name));
    speed->setRange(1, 5);
    speed->setSingleStep(1);
    // The default page step of 10 would jump from one end of this range to the other; a step of 1
    // moves to the next speed.
    speed->setPageStep(1);
    speed->setTickPosition(QSlider::TicksBelow);
    speed->setTickInterval(1);
    SettingBinding::bind(speed, settings_, Settings::scrollingSpeed);
    scrolling->addRow(QStringLiteral("Scroll speed"), speed);
    SettingBinding::addToggle(scrolling, settings_, Settings::reverseScrollDirection,
                              QStringLiteral("Reverse the scroll direction"));
    addCaption(scrolling,
               QStringLiteral("Try this if a scroll-modifier utility such as a reverser is installed."));

    // ---- Appearance
    QFormLayout* appearance = addSection(column, QStringLiteral("Appearance"));
    SettingBinding::addToggle(appearance, settings_, Settings::hideTrayIcon,
                              QStringLiteral("Hide the tray icon"));
    picker(appearance, settings_, Settings::taskbarEntryMode, QStringLiteral("Taskbar entry"));
    picker(appearance, settings_, Settings::confirmation, QStringLiteral("Confirmation"));

    // ---- Automation
    QFormLayout* automation = addSection(column, QStringLiteral("Automation"));
    // Nothing on this desktop hands such links to Kestrapix: the switch keeps its stored value but
    // cannot be changed, and says why.
    QCheckBox* links = SettingBinding::addToggle(automation, settings_, Settings::urlSchemeEnabled,
                                                 QStringLiteral("Allow kestrapix:// links"));
    links->setEnabled(false);
    QLabel* linksCaption = addCaption(
        automation,
        QStringLiteral("Unavailable: Kestrapix does not handle kestrapix:// links on this desktop, "
                       "so this switch has no effect."));
    linksCaption->setObjectName(QStringLiteral("urlSchemeCaption"));

    // ---- Reset
    QFormLayout* reset = addSection(column);
    auto* resetButton = new QPushButton(QStringLiteral("Reset all settings…"));
    resetButton->setObjectName(QStringLiteral("resetAll"));
    // Keeps the button at its natural size instead of letting it stretch across the field column.
    resetButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(resetButton, &QPushButton::clicked, this, &AdvancedPane::confirmReset);
    addField(reset, resetButton);
    addCaption(reset, QStringLiteral("Keeps your permission approvals and saved screenshots."));

    column->addStretch(1);
    // Comes after the sections have been added, since it works on the pane as a whole.
    alignLabelColumns(this);
}

// Blocks until the question is answered and returns true for the Reset button alone. Escape counts
// as Cancel, the one button with the reject role, and so gives false.
bool AdvancedPane::runResetAlert(QWidget* parent) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Reset all settings?"),
                      QStringLiteral("Reset all settings?"), QMessageBox::NoButton, parent);
    alert.setInformativeText(QStringLiteral(
        "Every preference returns to its default. Your screenshots and permission approvals are untouched."));
    QPushButton* resetButton = alert.addButton(QStringLiteral("Reset"), QMessageBox::DestructiveRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Makes Return confirm the reset.
    alert.setDefaultButton(resetButton);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
    // With buttons added by hand, the value exec() returns does not identify the choice, so the
    // clicked button itself is compared.
    return alert.clickedButton() == resetButton;
}

// An empty confirmation means no reset, not a reset without asking. The callback gets the
// top-level window, so that the question belongs to the whole settings window and not to this
// pane.
void AdvancedPane::confirmReset() {
    if (confirmation && confirmation(window())) settings_.resetAll();
}

} // namespace kp
