/*
 * Builds a settings column of three titled sections whose controls are tied to the SettingsStore.
 * All the work happens in the constructor: SettingBinding connects the zoom box and the toggles,
 * while PaneForm supplies the sections, captions and label alignment. The class keeps no pointer
 * to its controls or to the store, as it has nothing to do with them afterwards.
 */
#include "KPSettingsUI/EditorPane.h"

#include "KPPersistence/SettingKeys.h"
#include "KPSettingsUI/PaneForm.h"
#include "KPSettingsUI/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>

namespace kp {

EditorPane::EditorPane(SettingsStore& settings, QWidget* parent) : QWidget(parent) {
    using namespace PaneForm;
    QVBoxLayout* column = makeColumn(this);

    QFormLayout* zoom = addSection(column, QStringLiteral("Zoom"));
    auto* opening = new QComboBox;
    opening->setObjectName(QString::fromStdString(Settings::defaultZoom.name));
    // The box is handed over without items; this pane adds none itself.
    SettingBinding::bind(opening, settings, Settings::defaultZoom);
    zoom->addRow(QStringLiteral("Open captures at"), opening);
    SettingBinding::addToggle(zoom, settings, Settings::showPixelGrid,
                              QStringLiteral("Show a pixel grid at high zoom"));
    addCaption(zoom, QStringLiteral("Fades in past 16×, so individual pixels stay countable."));

    QFormLayout* window = addSection(column, QStringLiteral("Window"));
    SettingBinding::addToggle(window, settings, Settings::editorAlwaysOnTop,
                              QStringLiteral("Keep the editor above other windows"));

    QFormLayout* escape = addSection(column, QStringLiteral("Closing with Escape"));
    SettingBinding::addToggle(escape, settings, Settings::escapeCopies,
                              QStringLiteral("Copy the image first"));
    SettingBinding::addToggle(escape, settings, Settings::escapeSaves,
                              QStringLiteral("Save the image first"));
    addCaption(escape,
               QStringLiteral("Escape always closes the editor. These decide what happens on the way out."));

    // Spare height goes below the last section, so the sections stay together at the top.
    column->addStretch(1);
    alignLabelColumns(this);
}

} // namespace kp
