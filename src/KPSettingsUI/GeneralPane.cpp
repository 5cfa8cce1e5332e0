/*
 * Builds a column of preferences for saving, what follows a capture, window captures and startup,
 * and ties the controls to the SettingsStore through SettingBinding. Follow callbacks keep the
 * dependent parts in step with the store: the folder label, the format caption, and the quality
 * and colour rows, which are hidden when they do not apply. The folder has no editable control:
 * its button runs chooseFolder(), which asks folderChooser and stores an absolute path, and the
 * label then picks the new value up from the store.
 */
#include "KPSettingsUI/GeneralPane.h"

#include "KPPersistence/SettingKeys.h"
#include "KPSettingsUI/HeadElidedLabel.h"
#include "KPSettingsUI/PaneForm.h"
#include "KPSettingsUI/SettingBinding.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace kp {

namespace {

// Returns the widget with its own type, so a control can be created and named in one expression
// and still be passed to the bind() meant for it. It also serves QButtonGroup, which is a QObject
// but no widget.
template <typename W> W* named(W* widget, const std::string& name) {
    widget->setObjectName(QString::fromStdString(name));
    return widget;
}

} // namespace

GeneralPane::GeneralPane(SettingsStore& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    using namespace PaneForm;
    QVBoxLayout* column = makeColumn(this);

    // ---- Saving
    QFormLayout* saving = addSection(column, QStringLiteral("Saving"));
    auto* folderRow = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    auto* folder = new HeadElidedLabel;
    folder->setObjectName(QStringLiteral("screenshotFolder"));
    dim(folder);
    auto* choose = new QPushButton(QStringLiteral("Choose…"));
    choose->setObjectName(QStringLiteral("chooseFolder"));
    // The stretch gives the label all the width the button leaves, and the label shortens its path
    // to fit.
    folderLayout->addWidget(folder, 1);
    folderLayout->addWidget(choose);
    saving->addRow(QStringLiteral("Screenshots folder"), folderRow);
    connect(choose, &QPushButton::clicked, this, &GeneralPane::chooseFolder);
    // The native separators are for display; the path in the store is not changed.
    SettingBinding::follow(settings_, folder, [this, folder] {
        folder->setFullText(QDir::toNativeSeparators(settings_.screenshotFolder()));
    });

    auto* format = named(new QComboBox, Settings::saveFormat.name);
    SettingBinding::bind(format, settings_, Settings::saveFormat);
    saving->addRow(QStringLiteral("Format"), format);
    // Starts empty and gets its text from the follow callback below, which needs the quality
    // slider to exist first.
    QLabel* formatCaption = addCaption(saving, {});
    formatCaption->setObjectName(QStringLiteral("formatDetail"));

    auto* quality = named(new QSlider(Qt::Horizontal), Settings::jpegQuality.name);
    // Thousandths: fine enough to feel continuous.
    quality->setRange(400, 1000);
    // One arrow key press changes the quality by 0.01, a page step by 0.05.
    quality->setSingleStep(10);
    quality->setPageStep(50);
    quality->setTickPosition(QSlider::NoTicks);
    // The factor of 1000 relates the slider's whole numbers to the stored fraction: position 850
    // stands for 0.85, and the range runs from 0.4 to 1.0.
    SettingBinding::bind(quality, settings_, Settings::jpegQuality, 1000.0);
    saving->addRow(QStringLiteral("JPEG quality"), quality);
    // One callback sets both the caption and the row, so they cannot disagree about the format.
    // The quality row is hidden for PNG and shown for every other format; hiding the row takes its
    // label along.
    SettingBinding::follow(settings_, formatCaption, [this, saving, formatCaption, quality] {
        const SaveFormatSetting current = settings_[Settings::saveFormat];
        formatCaption->setText(formatDetail(current));
        saving->setRowVisible(quality, current != SaveFormatSetting::png);
    });

    auto* downscale = named(new QCheckBox(QStringLiteral("Downscale HiDPI captures to 1×")),
                            Settings::downscaleRetina.name);
    SettingBinding::bind(downscale, settings_, Settings::downscaleRetina);
    addField(saving, downscale);
    addCaption(saving,
               QStringLiteral("Halves the pixel dimensions so the file matches the size you measured."));

    auto* filename = named(new QLineEdit, Settings::filenameTemplate.name);
    filename->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    SettingBinding::bind(filename, settings_, Settings::filenameTemplate);
    saving->addRow(QStringLiteral("Filename"), filename);
    addCaption(saving, QStringLiteral("strftime format. %Y year, %m month, %d day, %H%M%S time."));

    // ---- After a capture
    QFormLayout* after = addSection(column, QStringLiteral("After a capture"));
    auto* choices = new QWidget;
    auto* choicesLayout = new QVBoxLayout(choices);
    choicesLayout->setContentsMargins(0, 0, 0, 0);
    // The group draws nothing and is no part of the layout; choices as its parent destroys it
    // together with the buttons.
    auto* group = named(new QButtonGroup(choices), Settings::afterCapture.name);
    for (std::size_t i = 0; i < allCases<AfterCapture>.size(); ++i) {
        auto* option = new QRadioButton(label(allCases<AfterCapture>[i]));
        option->setObjectName(QString::fromUtf8(rawValue(allCases<AfterCapture>[i]).data()));
        // The button's id is the index of its case in allCases, so the order of that array fixes
        // both the ids and the order on screen.
        group->addButton(option, int(i));
        choicesLayout->addWidget(option);
    }
    SettingBinding::bind(group, settings_, Settings::afterCapture);
    after->addRow(QStringLiteral("Then"), choices);
    // The field is several lines high, so its label is aligned with the first option instead of
    // the middle of the block.
    if (auto* thenLabel = qobject_cast<QLabel*>(after->labelForField(choices)))
        thenLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);

    // ---- Window captures
    QFormLayout* windows = addSection(column, QStringLiteral("Window captures"));
    auto* background = named(new QComboBox, Settings::windowBackground.name);
    SettingBinding::bind(background, settings_, Settings::windowBackground);
    windows->addRow(QStringLiteral("Background"), background);
    auto* colour = named(new QLineEdit, Settings::windowBackgroundColor.name);
    colour->setPlaceholderText(QStringLiteral("#RRGGBB"));
    colour->setFixedWidth(100);
    SettingBinding::bind(colour, settings_, Settings::windowBackgroundColor);
    windows->addRow(QStringLiteral("Colour"), colour);
    // This row depends on another setting: the colour field shows while the background is solid
    // and is hidden otherwise. Its stored colour is not touched by hiding it.
    SettingBinding::follow(settings_, colour, [this, windows, colour] {
        windows->setRowVisible(colour, settings_[Settings::windowBackground] == WindowBackground::solid);
    });
    addCaption(windows, QStringLiteral("Applies to window captures only, not area or fullscreen."));

    // ---- Startup
    QFormLayout* startup = addSection(column, QStringLiteral("Startup"));
    auto* login =
        named(new QCheckBox(QStringLiteral("Open Kestrapix at login")), Settings::launchAtLogin.name);
    SettingBinding::bind(login, settings_, Settings::launchAtLogin);
    addField(startup, login);
    auto* recognized = named(new QCheckBox(QStringLiteral("Show recognised text in a window")),
                             Settings::showRecognisedText.name);
    SettingBinding::bind(recognized, settings_, Settings::showRecognisedText);
    addField(startup, recognized);
    auto* pointer = named(new QComboBox, Settings::cursor.name);
    SettingBinding::bind(pointer, settings_, Settings::cursor);
    startup->addRow(QStringLiteral("Mouse pointer"), pointer);

    column->addStretch(1);
    alignLabelColumns(this);
}

// Blocks until the dialog closes. It is the default folderChooser, and chooseFolder() stores the
// result, so nothing is written to the settings here.
std::optional<QString> GeneralPane::runFolderDialog(QWidget* parent, const QString& start) {
    QFileDialog dialog(parent);
    // The toolkit's own title ("Find Directory") says nothing of what the folder is for.
    dialog.setWindowTitle(QStringLiteral("Choose the Screenshots Folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // A folder not made yet (nothing saved so far) would leave the dialog in the working folder: it opens
    // at the nearest folder that exists on the way, with the missing one's name filled in.
    QFileInfo existing(QDir::cleanPath(QDir(start).absolutePath()));
    // The path above is made absolute and cleaned first, because a trailing slash would make
    // fileName() empty.
    QString missingName;
    // Climbs one level at a time until a directory is found. If /pics exists but /pics/shots does
    // not, the first pass keeps the name shots and moves to /pics, where the loop ends. The root
    // and empty-path tests make sure it ends even if no directory is found.
    while (!existing.isDir() && !existing.isRoot() && !existing.filePath().isEmpty()) {
        if (missingName.isEmpty()) missingName = existing.fileName();
        existing = QFileInfo(existing.absolutePath());
    }
    dialog.setDirectory(existing.absoluteFilePath());
    // Must follow setDirectory(), since the bare name is taken relative to the folder the dialog
    // is showing.
    if (!missingName.isEmpty()) dialog.selectFile(missingName);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Cancelling and accepting without a selection both come back as no folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// Does nothing without a chooser. A cancelled dialog or an empty answer leaves the stored folder
// as it was.
void GeneralPane::chooseFolder() {
    if (!folderChooser) return;
    const std::optional<QString> chosen = folderChooser(window(), settings_.screenshotFolder());
    if (!chosen || chosen->isEmpty()) return;
    // Made absolute so that the stored folder does not depend on the directory the program is
    // started from.
    settings_.setValue(Settings::screenshotFolder, Settings::Folder(QDir(*chosen).absolutePath()));
}

} // namespace kp
