#pragma once
// The editor window's preferences: the opening zoom, the pixel grid, staying on top, and what Escape does
// on the way out. Every control is bound to its setting.

#include "KPPersistence/SettingsStore.h"

#include <QWidget>

namespace kp {

class EditorPane final : public QWidget {
    Q_OBJECT

public:
    explicit EditorPane(SettingsStore& settings, QWidget* parent = nullptr);
};

} // namespace kp
