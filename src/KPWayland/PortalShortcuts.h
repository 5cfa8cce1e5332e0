#pragma once
// The shortcuts of the desktop portal's GlobalShortcuts interface as they travel on the bus, a(sa{sv}):
// each an identifier and its properties (description, preferred_trigger going out; trigger_description
// coming back), and the trigger text a binding is offered as.

#include "KPHotKeys/HotKeyBinding.h"
#include "KPHotKeys/KeyboardLayout.h"

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kp {

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

namespace PortalShortcutTypes {
// Makes the types known to QtDBus; idempotent.
void registerTypes();
// The shortcuts a variant of a message carries; empty when it carries none.
PortalShortcuts fromVariant(const QVariant& value);
} // namespace PortalShortcutTypes

// A binding as the desktop's shortcut notation writes it ("CTRL+SHIFT+1", "LOGO+Print"): the modifiers,
// then the name of the key's symbol in the layout. None where the layout cannot name the key.
std::optional<QString> preferredTrigger(const HotKeyBinding& binding,
                                        const std::optional<KeyboardLayout>& layout);

} // namespace kp

Q_DECLARE_METATYPE(kp::PortalShortcut)
