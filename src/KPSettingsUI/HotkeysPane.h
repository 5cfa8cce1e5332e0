#pragma once
// The global shortcuts: one recorder per action, a clear button each, "Restore defaults", and one
// warning line that says why the last recorded shortcut was refused. While a row records, the hot keys
// are suspended, so pressing one of them records it instead of starting a capture. Where the desktop
// assigns the keys, each row shows what it assigned. Where it sets no keys for programs at all, the pane
// instead gives each capture command as a command line to bind in the desktop's keyboard settings.

#include "KPHotKeys/HotKeyCenter.h"
#include "KPHotKeys/KeyboardLayout.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;
class QPushButton;
class QToolButton;

namespace kp {

class RecorderView;

class HotkeysPane final : public QWidget {
    Q_OBJECT

public:
    // Names the keys and places recorded ones; read again each time the pane is shown, since the user may
    // switch layouts. Without one only the keys Qt names have names, and none can be recorded.
    using LayoutSource = KeyboardLayoutSource;

    // The command line that runs each action in the running program ("kestrapix --capture area").
    using CommandLines = std::map<HotKeyID, QString>;

    explicit HotkeysPane(HotKeyCenter& hotKeys, LayoutSource layoutSource = {},
                         CommandLines commandLines = {}, QWidget* parent = nullptr);
    ~HotkeysPane() override;

    // The desktop's own screenshot shortcuts, which would win over ours.
    std::function<std::vector<HotKeyBinding>()> systemShortcuts = &HotKeyCenter::systemScreenshotShortcuts;

    [[nodiscard]] const std::optional<HotKeyID>& recording() const { return recording_; }
    [[nodiscard]] const std::optional<QString>& message() const { return message_; }
    [[nodiscard]] RecorderView* recorder(HotKeyID id) const;
    [[nodiscard]] QToolButton* clearButton(HotKeyID id) const;
    // The mark beside a row whose keys another program holds, so that they do nothing here.
    [[nodiscard]] QLabel* heldMark(HotKeyID id) const;
    static inline const QString heldText = QStringLiteral("Held by another program");
    static inline const QString unassignedText = QStringLiteral("None assigned by the desktop");
    // The copy button beside an action's command line; none where the pane shows recorders.
    [[nodiscard]] QPushButton* copyButton(HotKeyID id) const;

    // The row actions.
    void start(HotKeyID id);
    void cancel();
    void clear(HotKeyID id);
    void capture(const HotKeyBinding& binding, HotKeyID id);
    void restoreDefaults();

    [[nodiscard]] QString describe(const HotKeyBinding& binding) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        RecorderView* recorder = nullptr;
        QToolButton* clear = nullptr;
        QLabel* held = nullptr;
    };

    void setRecording(std::optional<HotKeyID> id);
    void setMessage(std::optional<QString> message);
    void refreshRows();
    void addRecorders(QVBoxLayout* column);
    void addCommandLines(QVBoxLayout* column, const CommandLines& commandLines);

    HotKeyCenter& hotKeys_;
    LayoutSource layoutSource_;
    std::optional<KeyboardLayout> layout_;
    std::map<HotKeyID, Row> rows_;
    std::map<HotKeyID, QPushButton*> copyButtons_;
    QWidget* messageBox_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    std::optional<HotKeyID> recording_;
    std::optional<QString> message_;
};

} // namespace kp
