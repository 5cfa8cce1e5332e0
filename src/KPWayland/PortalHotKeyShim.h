#pragma once
// Hot keys through the desktop portal's GlobalShortcuts interface: one session for the program's life,
// each registered command bound in it with its stored combination as the preferred trigger. The desktop
// has the last word: it may assign other keys, or none, and says so in its answer and later whenever the
// user changes them; those are the keys the program shows. A command fires when the desktop reports its
// shortcut activated.
//
// Binding may open the desktop's own dialog, so the set is bound once at start and again only when a
// combination the desktop was not yet offered is registered: letting a grab go (a suspension, a cleared
// binding) only stops that command from firing here.

#include "KPHotKeys/HotKeyShim.h"
#include "KPHotKeys/KeyboardLayout.h"
#include "KPPlatform/Task.h"
#include "KPWayland/PortalShortcuts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kp {

class PortalHotKeyShim final : public QObject, public HotKeyShim {
    Q_OBJECT
public:
    // `layout` names the keys of the preferred triggers. `timeout` bounds each request, the desktop's
    // dialog included.
    explicit PortalHotKeyShim(QDBusConnection bus, KeyboardLayoutSource layout = {},
                              std::chrono::milliseconds timeout = std::chrono::minutes(2));
    ~PortalHotKeyShim() override;
    PortalHotKeyShim(const PortalHotKeyShim&) = delete;
    PortalHotKeyShim& operator=(const PortalHotKeyShim&) = delete;

    // Whether the desktop's portal offers global shortcuts.
    [[nodiscard]] static bool isOffered(const QDBusConnection& bus);

    std::int32_t installHandler(Handler handler, HandlerRef* out) override;
    void removeHandler(HandlerRef handler) override;
    std::int32_t registerHotKey(const HotKeyBinding& binding, std::uint32_t id, HotKeyRef* out) override;
    void unregisterHotKey(HotKeyRef hotKey) override;
    [[nodiscard]] std::optional<QString> assignedTrigger(std::uint32_t id) const override;
    void watchAssignments(std::function<void()> changed) override {
        assignmentsChanged_ = std::move(changed);
    }

private slots:
    void activated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);

private:
    Task<void> createSession(CancellationToken gone);
    Task<void> bind(std::map<std::uint32_t, HotKeyBinding> wanted, CancellationToken gone);
    void scheduleBind();
    void bindIfNeeded();
    // Every command the desktop was asked for and has not assigned keys: it assigned none.
    void assignNoneToUnanswered(const std::map<std::uint32_t, HotKeyBinding>& asked);
    void takeAssignments(const PortalShortcuts& shortcuts);
    void keep(Task<void> task);

    QDBusConnection bus_;
    KeyboardLayoutSource layout_;
    std::chrono::milliseconds timeout_;
    CancellationSource gone_;
    std::vector<Task<void>> tasks_;

    Handler fired_;
    std::function<void()> assignmentsChanged_;
    std::uintptr_t nextRef_ = 1;
    std::map<std::uintptr_t, std::pair<std::uint32_t, HotKeyBinding>> registered_;
    // What the desktop was last offered, and what it assigned, by registration number.
    std::map<std::uint32_t, HotKeyBinding> offered_;
    std::map<std::uint32_t, QString> assigned_;

    enum class Session { none, creating, open, failed };
    Session session_ = Session::none;
    QString sessionPath_;
    bool binding_ = false;
    bool bindQueued_ = false;
};

} // namespace kp
