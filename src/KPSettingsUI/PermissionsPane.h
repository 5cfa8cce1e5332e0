#pragma once
// The state of the two permissions, the ways out of a missing one, and the diagnostics report to show and
// copy. The states are classified anew each time the pane is shown.

#include "KPSettingsUI/SettingsPermissionBridge.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kp {

class PermissionsPane final : public QWidget {
    Q_OBJECT

public:
    explicit PermissionsPane(SettingsPermissionBridge& permissions, QWidget* parent = nullptr);

    static inline const QString checkingText = QStringLiteral("Checking…");

    [[nodiscard]] QString screenRecordingText() const;
    [[nodiscard]] QString accessibilityText() const;
    [[nodiscard]] const std::optional<QString>& diagnostics() const { return diagnostics_; }

    void runDiagnostics();
    void copyDiagnostics();
    void relaunch();

signals:
    // After each refresh has written both states.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static Task<void> reload(PermissionsPane* pane, SettingsPermissionBridge* permissions,
                             std::uint64_t generation);

    SettingsPermissionBridge& permissions_;
    QLabel* screenRecording_ = nullptr;
    QLabel* accessibility_ = nullptr;
    QLabel* relaunchFailure_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    std::optional<QString> diagnostics_;
    // Each showing starts a refresh; one that ends after the pane was hidden again writes nothing.
    std::uint64_t generation_ = 0;
};

} // namespace kp
