#pragma once
// Text recognition, scrolling capture, the tray icon and taskbar entry, confirmations, kestrapix:// links,
// and resetting every setting. Every control is bound to its setting.

#include "KPPersistence/SettingsStore.h"

#include <QWidget>

#include <functional>

namespace kp {

class AdvancedPane final : public QWidget {
    Q_OBJECT

public:
    explicit AdvancedPane(SettingsStore& settings, QWidget* parent = nullptr);

    // Asks before resetting; true to reset.
    using Confirmation = std::function<bool(QWidget* parent)>;
    static bool runResetAlert(QWidget* parent);
    Confirmation confirmation = &AdvancedPane::runResetAlert;
    // Every setting back to its default once confirmed; permission approvals stay.
    void confirmReset();

private:
    SettingsStore& settings_;
};

} // namespace kp
