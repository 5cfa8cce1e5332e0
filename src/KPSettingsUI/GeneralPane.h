#pragma once
// Where and how captures are saved, what follows a capture, how window captures are backed, and the
// start-up and pointer preferences. Every control is bound to its setting.

#include "KPPersistence/SettingsStore.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace kp {

class HeadElidedLabel;

class GeneralPane final : public QWidget {
    Q_OBJECT

public:
    // Asks for a folder, starting at the given one; none when the user cancels.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

    explicit GeneralPane(SettingsStore& settings, QWidget* parent = nullptr);

    // The folder dialog: directories only, new folders allowed, confirmed with "Choose".
    static std::optional<QString> runFolderDialog(QWidget* parent, const QString& start);
    FolderChooser folderChooser = &GeneralPane::runFolderDialog;
    // Runs the folder chooser and stores what it gives.
    void chooseFolder();

private:
    SettingsStore& settings_;
};

} // namespace kp
