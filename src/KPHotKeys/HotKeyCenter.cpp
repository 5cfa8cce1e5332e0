#include "KPHotKeys/HotKeyCenter.h"

#include "KPBase/BoundedJson.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kp {
namespace {} // namespace

// The stored form is two levels deep; anything much deeper is refused unread.
std::optional<HotKeyCenter::Bindings> HotKeyCenter::decodeBindings(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const auto parsed = parseBoundedJson<nlohmann::ordered_json>(
        std::string_view(utf8.constData(), utf8.size()), {.maximumDepth = 8, .maximumMembers = 1024});
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::ordered_json& json = *parsed;
    HotKeyCenter::Bindings bindings;
    for (const auto& [name, value] : json.items()) {
        const auto binding = HotKeyBinding::fromJSON(value);
        if (!binding) return std::nullopt;
        if (const auto id = HotKeyIDs::fromRawValue(name)) bindings.insert_or_assign(*id, *binding);
    }
    return bindings;
}

namespace {

struct OlderDefault {
    HotKeyID id;
    std::uint16_t keyCode;
};

// The first default set put Ctrl+Super+Shift on the number keys; the modifiers were the same for all.
constexpr std::uint32_t olderDefaultModifiers =
    HotKeyBinding::super | HotKeyBinding::shift | HotKeyBinding::ctrl;
constexpr std::array<OlderDefault, 4> olderDefaults = {{
    {HotKeyID::captureArea, 21},
    {HotKeyID::captureFullscreen, 20},
    {HotKeyID::captureWindow, 23},
    {HotKeyID::captureRepeat, 22},
}};

} // namespace

const SettingKey<QString>& HotKeyCenter::storageKey() {
    static const SettingKey<QString> key{"hotkeyBindings", QString()};
    return key;
}

const SettingKey<std::int64_t>& HotKeyCenter::revisionKey() {
    static const SettingKey<std::int64_t> key{"hotkeyDefaultsRevision", 0};
    return key;
}

QString HotKeyCenter::undecodableBindingsMessage() {
    return QStringLiteral(
        "The saved hot keys could not be read; the default hot keys are in use until you change one.");
}

HotKeyCenter::HotKeyCenter(SettingsStore& settings, std::unique_ptr<HotKeyShim> shim, QObject* parent)
    : QObject(parent), settings_(settings), shim_(std::move(shim)) {
    loadBindings();
    installHandler();
    registerAll();
}

HotKeyCenter::~HotKeyCenter() {
    for (const auto& [id, ref] : registered_)
        shim_->unregisterHotKey(ref);
    registered_.clear();
    if (handler_) shim_->removeHandler(*handler_);
}

HotKeyCenter::Bindings HotKeyCenter::defaultBindings() {
    Bindings bindings;
    for (HotKeyID id : allCases<HotKeyID>) {
        if (auto binding = HotKeyIDs::defaultBinding(id)) bindings.emplace(id, *binding);
    }
    return bindings;
}

void HotKeyCenter::setBindings(Bindings bindings) {
    if (bindings == bindings_) return;
    bindings_ = std::move(bindings);
    emit bindingsChanged();
}

void HotKeyCenter::setLastError(std::optional<QString> error) {
    if (error == lastError_) return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

void HotKeyCenter::loadBindings() {
    const QString stored = settings_.value(storageKey());
    if (stored.isEmpty()) {
        setBindings(defaultBindings());
        settings_.setValue(revisionKey(), currentDefaultsRevision);
        return;
    }
    auto decoded = decodeBindings(stored);
    if (!decoded) {
        // Keep what is stored, so nothing the user set is lost before they choose; use the defaults now.
        setBindings(defaultBindings());
        setLastError(undecodableBindingsMessage());
        return;
    }
    setBindings(std::move(*decoded));
    migrateDefaultsIfNeeded();
    // Two commands on one combination would both grab it, only the last would run, and releasing either
    // would release both: a hand-edited file (or a default added to older settings) can hold that.
    Bindings unique = withoutDuplicates(bindings_, &unboundDuplicates_);
    if (unboundDuplicates_.empty()) return;
    setBindings(std::move(unique));
    saveBindings();
}

HotKeyCenter::Bindings HotKeyCenter::withoutDuplicates(const Bindings& bindings,
                                                       std::vector<UnboundDuplicate>* unbound) {
    Bindings kept;
    // The map is in HotKeyID order, so the first holder of a combination is the one met first.
    for (const auto& [id, binding] : bindings) {
        const auto holder = std::find_if(kept.begin(), kept.end(),
                                         [&](const auto& entry) { return entry.second == binding; });
        if (holder == kept.end()) {
            kept.emplace(id, binding);
        } else if (unbound) {
            unbound->push_back({id, holder->first, binding});
        }
    }
    return kept;
}

void HotKeyCenter::migrateDefaultsIfNeeded() {
    if (settings_.value(revisionKey()) >= currentDefaultsRevision) return;
    Bindings bindings = bindings_;
    bool changed = false;
    for (HotKeyID id : allCases<HotKeyID>) {
        const auto current = HotKeyIDs::defaultBinding(id);
        if (!current) continue;
        const auto it = bindings.find(id);
        if (it == bindings.end()) {
            bindings.emplace(id, *current);
            changed = true;
            continue;
        }
        for (const auto& older : olderDefaults) {
            if (older.id != id) continue;
            const HotKeyBinding old(older.keyCode, olderDefaultModifiers);
            if (it->second == old && old != *current) {
                it->second = *current;
                changed = true;
            }
        }
    }
    setBindings(std::move(bindings));
    settings_.setValue(revisionKey(), currentDefaultsRevision);
    if (changed) saveBindings();
}

void HotKeyCenter::saveBindings() {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [id, binding] : bindings_)
        json[std::string(HotKeyIDs::rawValue(id))] = binding.toJSON();
    settings_.setValue(storageKey(), QString::fromStdString(json.dump()));
}

void HotKeyCenter::installHandler() {
    HotKeyShim::HandlerRef handler = nullptr;
    // The handler is told which centre it serves; the centre removes it before it goes.
    const std::int32_t status = shim_->installHandler(&HotKeyCenter::handleEvent, this, &handler);
    if (status == 0 && handler) {
        handler_ = handler;
        return;
    }
    setLastError(QString::fromStdString(fmt::format("Could not install the hotkey handler ({}).", status)));
}

void HotKeyCenter::unregister(HotKeyID id) {
    const auto it = registered_.find(id);
    if (it == registered_.end()) return;
    shim_->unregisterHotKey(it->second);
    registered_.erase(it);
    emit registrationsChanged();
}

HotKeyCenter::RegistrationResult HotKeyCenter::registerBinding(HotKeyID id, const HotKeyBinding& binding) {
    unregister(id);
    if (!binding.isPermissible()) return RegistrationResult::rejectedInsufficientModifiers();
    HotKeyShim::HotKeyRef ref = nullptr;
    const std::int32_t status = shim_->registerHotKey(binding, HotKeyIDs::registrationID(id), &ref);
    if (status == KP_HOTKEY_EXISTS) return RegistrationResult::alreadyTakenBySystem();
    if (status != 0) return RegistrationResult::failed(status);
    if (!ref) return RegistrationResult::failed(0);
    // While suspended the grab only tells whether the combination is free; resuming grabs it for good.
    if (suspended_) {
        shim_->unregisterHotKey(ref);
        return RegistrationResult::registered();
    }
    registered_.emplace(id, ref);
    emit registrationsChanged();
    return RegistrationResult::registered();
}

std::map<HotKeyID, HotKeyCenter::RegistrationResult> HotKeyCenter::registerAll() {
    std::map<HotKeyID, RegistrationResult> results;
    for (const auto& [id, binding] : bindings_)
        results.emplace(id, registerBinding(id, binding));
    return results;
}

HotKeyCenter::RegistrationResult HotKeyCenter::setBinding(const std::optional<HotKeyBinding>& binding,
                                                          HotKeyID id) {
    if (!binding) {
        unregister(id);
        Bindings bindings = bindings_;
        bindings.erase(id);
        setBindings(std::move(bindings));
        saveBindings();
        return RegistrationResult::registered();
    }
    const RegistrationResult result = registerBinding(id, *binding);
    if (result != RegistrationResult::registered()) {
        // The old combination was released to make room; it stays the setting, so it keeps firing.
        if (const auto old = bindings_.find(id); old != bindings_.end()) registerBinding(id, old->second);
        return result;
    }
    Bindings bindings = bindings_;
    bindings.insert_or_assign(id, *binding);
    setBindings(std::move(bindings));
    saveBindings();
    return result;
}

std::optional<HotKeyID> HotKeyCenter::conflict(const HotKeyBinding& binding, HotKeyID excluding) const {
    for (const auto& [id, other] : bindings_) {
        if (id != excluding && other == binding) return id;
    }
    return std::nullopt;
}

void HotKeyCenter::resetToDefaults() {
    while (!registered_.empty())
        unregister(registered_.begin()->first);
    setBindings(defaultBindings());
    settings_.setValue(revisionKey(), currentDefaultsRevision);
    saveBindings();
    registerAll();
}

void HotKeyCenter::setSuspended(bool suspended) {
    if (suspended == suspended_) return;
    suspended_ = suspended;
    if (suspended) {
        while (!registered_.empty())
            unregister(registered_.begin()->first);
        return;
    }
    registerAll();
}

HotKeyCenter::Bindings HotKeyCenter::configuredBindings(const SettingsStore& settings) {
    const QString stored = settings.value(storageKey());
    if (stored.isEmpty()) return defaultBindings();
    Bindings bindings = decodeBindings(stored).value_or(Bindings{});
    for (const auto& [id, binding] : defaultBindings())
        bindings.try_emplace(id, binding);
    return bindings;
}

std::vector<HotKeyBinding> HotKeyCenter::systemScreenshotShortcuts() {
    // No X11 desktop publishes its own shortcuts in a form an X client can read: the window manager's
    // bindings live in its private configuration.
    return {};
}

void HotKeyCenter::dispatch(std::uint32_t registrationID) {
    const auto id = HotKeyIDs::fromRegistrationID(registrationID);
    if (!id || !onTrigger || suspended_) return;
    onTrigger(*id);
}

std::int32_t HotKeyCenter::handleEvent(const kp_hotkey_event* event, void* userData) {
    if (!event || !userData) return 0;
    std::uint32_t registrationID = 0;
    if (kp_hotkey_id_from_event(event, &registrationID) != KP_HOTKEY_OK) return 0;
    // The trigger runs in its own turn of the event loop, after the grab's events are all handled; by then
    // the centre may be gone.
    QPointer<HotKeyCenter> center(static_cast<HotKeyCenter*>(userData));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [center, registrationID] {
            if (center) center->dispatch(registrationID);
        },
        Qt::QueuedConnection);
    return 0;
}

} // namespace kp
