#pragma once

#include "KPHotKeys/HotKeyBinding.h"
#include "KPHotKeys/HotKeyID.h"
#include "KPHotKeys/HotKeyShim.h"
#include "KPPersistence/SettingKey.h"
#include "KPPersistence/SettingsStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kp {

// Owns the global hot keys: the binding of each action, kept in the settings and upgraded from older
// default sets, their registrations with the desktop, and the call of `onTrigger` when one is released.
// Main thread only.
class HotKeyCenter final : public QObject {
    Q_OBJECT

public:
    struct RegistrationResult {
        enum class Kind { failed, registered, alreadyTakenBySystem, rejectedInsufficientModifiers };
        Kind kind = Kind::registered;
        std::int32_t status = 0; // for `failed` only

        static RegistrationResult failed(std::int32_t status) { return {Kind::failed, status}; }
        static RegistrationResult registered() { return {Kind::registered, 0}; }
        static RegistrationResult alreadyTakenBySystem() { return {Kind::alreadyTakenBySystem, 0}; }
        static RegistrationResult rejectedInsufficientModifiers() {
            return {Kind::rejectedInsufficientModifiers, 0};
        }

        bool operator==(const RegistrationResult& other) const {
            return kind == other.kind && (kind != Kind::failed || status == other.status);
        }
    };

    using Bindings = std::map<HotKeyID, HotKeyBinding>;

    static constexpr std::int64_t currentDefaultsRevision = 3;
    static const SettingKey<QString>& storageKey();
    static const SettingKey<std::int64_t>& revisionKey();

    // Loads, installs the handler and registers, in that order. `shim` reaches the desktop's hot keys;
    // the application picks it.
    HotKeyCenter(SettingsStore& settings, std::unique_ptr<HotKeyShim> shim, QObject* parent = nullptr);
    ~HotKeyCenter() override;
    HotKeyCenter(const HotKeyCenter&) = delete;
    HotKeyCenter& operator=(const HotKeyCenter&) = delete;

    std::function<void(HotKeyID)> onTrigger;

    [[nodiscard]] const Bindings& bindings() const { return bindings_; }
    [[nodiscard]] const std::optional<QString>& lastError() const { return lastError_; }

    // Commands whose stored combination an earlier command (in HotKeyID order) had as well: at load each
    // such combination stays with the first, and these lost it.
    struct UnboundDuplicate {
        HotKeyID unbound;
        HotKeyID keptBy;
        HotKeyBinding binding;
        bool operator==(const UnboundDuplicate&) const = default;
    };
    [[nodiscard]] const std::vector<UnboundDuplicate>& unboundDuplicates() const {
        return unboundDuplicates_;
    }
    // One combination for one command: the first in HotKeyID order keeps it, the others are left out.
    [[nodiscard]] static Bindings withoutDuplicates(const Bindings& bindings,
                                                    std::vector<UnboundDuplicate>* unbound = nullptr);

    std::map<HotKeyID, RegistrationResult> registerAll();
    // Whether the action's combination is grabbed now, so that pressing it reaches this application.
    [[nodiscard]] bool isRegistered(HotKeyID id) const { return registered_.contains(id); }
    // The desktop sets no keys for programs at all: its own keyboard settings are where commands are bound.
    [[nodiscard]] bool desktopSetsNoKeys() const { return desktopSetsNoKeys_; }
    // A failed registration keeps the previous binding, registered again, in place.
    RegistrationResult setBinding(const std::optional<HotKeyBinding>& binding, HotKeyID id);
    [[nodiscard]] std::optional<HotKeyID> conflict(const HotKeyBinding& binding, HotKeyID excluding) const;
    void resetToDefaults();

    // While suspended no hot key is grabbed and none fires, so that a shortcut recorder gets every key;
    // bindings still change as usual and are grabbed again when the suspension ends.
    void setSuspended(bool suspended);
    [[nodiscard]] bool isSuspended() const { return suspended_; }

    // What the settings hold, each unbound action with its default; registers and writes nothing.
    [[nodiscard]] static Bindings configuredBindings(const SettingsStore& settings);
    // The desktop's own screenshot shortcuts; empty where the desktop's configuration cannot be read.
    [[nodiscard]] static std::vector<HotKeyBinding> systemScreenshotShortcuts();
    [[nodiscard]] static Bindings defaultBindings();
    // Stored bindings as text; none when the text is no JSON object of valid bindings. Members that name
    // no action are dropped.
    [[nodiscard]] static std::optional<Bindings> decodeBindings(const QString& text);

    void dispatch(std::uint32_t registrationID);

    // What the desktop assigned to the action where it chooses the keys (empty: it assigned none); none
    // where the action's binding is what fires.
    [[nodiscard]] std::optional<QString> assignedTrigger(HotKeyID id) const;

    static QString undecodableBindingsMessage();

signals:
    void bindingsChanged();
    void lastErrorChanged();
    // A combination was grabbed or let go; `isRegistered` answers differently for some action now.
    void registrationsChanged();
    // The desktop assigned other keys to some action; `assignedTrigger` answers differently now.
    void assignedTriggersChanged();

private:
    void loadBindings();
    void migrateDefaultsIfNeeded();
    void saveBindings();
    void installHandler();
    RegistrationResult registerBinding(HotKeyID id, const HotKeyBinding& binding);
    void unregister(HotKeyID id);
    void setBindings(Bindings bindings);
    void setLastError(std::optional<QString> error);

    Bindings bindings_;
    std::optional<QString> lastError_;
    std::vector<UnboundDuplicate> unboundDuplicates_;
    std::map<HotKeyID, HotKeyShim::HotKeyRef> registered_;
    bool suspended_ = false;
    bool desktopSetsNoKeys_ = false;
    std::optional<HotKeyShim::HandlerRef> handler_;
    SettingsStore& settings_;
    std::unique_ptr<HotKeyShim> shim_;
};

} // namespace kp
