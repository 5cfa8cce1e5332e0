/*
 * Keeps a portal session and binds the registered commands in it, asynchronously. Installing a
 * handler starts createSession(); registrations made meanwhile wait in registered_. Binding passes
 * through bindIfNeeded(), which runs from a queued timer, when the session opens and after each
 * bind, and lets one request run at a time. Answers and change signals update assigned_, while
 * activations are checked against registered_ before the handler fires. Both coroutines carry a
 * token of gone_ and test it after their await, before touching any member.
 */
#include "KPWayland/PortalHotKeyShim.h"

#include "KPHotKeys/HotKeyID.h"
#include "KPWayland/PortalNames.h"
#include "KPWayland/PortalRequest.h"
#include "KPWayland/ScreenshotPortal.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QTimer>

#include <atomic>

namespace kp {

namespace {

const QString activatedSignal = QStringLiteral("Activated");
const QString changedSignal = QStringLiteral("ShortcutsChanged");

// The counter keeps tokens distinct within the process; the first is kestrapix_shortcuts1.
QString nextSessionToken() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("kestrapix_shortcuts%1").arg(++counter);
}

// Empty for a number that stands for no command, which registerHotKey() uses to refuse it.
QString shortcutName(std::uint32_t registrationID) {
    const auto id = HotKeyIDs::fromRegistrationID(registrationID);
    if (!id) return {};
    const std::string_view raw = HotKeyIDs::rawValue(*id);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// The way back from shortcutName(). The names come from the desktop, so an unknown one gives
// nothing and the callers skip it.
std::optional<std::uint32_t> registrationOf(const QString& name) {
    const auto id = HotKeyIDs::fromRawValue(name.toStdString());
    if (!id) return std::nullopt;
    return HotKeyIDs::registrationID(*id);
}

// The session a signal speaks of: its first argument, an object path.
QString sessionOf(const QDBusMessage& message) {
    if (message.arguments().isEmpty()) return {};
    return message.arguments().front().value<QDBusObjectPath>().path();
}

} // namespace

PortalHotKeyShim::PortalHotKeyShim(QDBusConnection bus, KeyboardLayoutSource layout,
                                   std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), layout_(std::move(layout)), timeout_(timeout) {
    PortalShortcutTypes::registerTypes();
    // Subscribed before the session exists, so that no signal of it is missed.
    bus_.connect(Portal::service, Portal::objectPath, Portal::globalShortcutsInterface, activatedSignal, this,
                 SLOT(activated(QDBusMessage)));
    bus_.connect(Portal::service, Portal::objectPath, Portal::globalShortcutsInterface, changedSignal, this,
                 SLOT(shortcutsChanged(QDBusMessage)));
}

PortalHotKeyShim::~PortalHotKeyShim() {
    // Cancelled first, so that a coroutine resumed from here on returns before it uses the shim.
    gone_.cancel();
    bus_.disconnect(Portal::service, Portal::objectPath, Portal::globalShortcutsInterface, activatedSignal,
                    this, SLOT(activated(QDBusMessage)));
    bus_.disconnect(Portal::service, Portal::objectPath, Portal::globalShortcutsInterface, changedSignal,
                    this, SLOT(shortcutsChanged(QDBusMessage)));
    // The path is set only after a session was opened. The call does not wait for a reply, so
    // destruction does not block.
    if (!sessionPath_.isEmpty()) {
        // The desktop lets the shortcuts go with the session.
        bus_.asyncCall(QDBusMessage::createMethodCall(Portal::service, sessionPath_,
                                                      QStringLiteral("org.freedesktop.portal.Session"),
                                                      QStringLiteral("Close")));
    }
}

bool PortalHotKeyShim::isOffered(const QDBusConnection& bus) {
    return portalVersion(bus, Portal::globalShortcutsInterface) > 0;
}

void PortalHotKeyShim::keep(Task<void> task) {
    // Finished tasks are cleared on the next call rather than when they end, which keeps the list
    // from growing with each bind.
    std::erase_if(tasks_, [](const Task<void>& t) { return t.isReady(); });
    if (!task.isReady()) tasks_.push_back(std::move(task));
}

// Returns ok before the desktop has answered. A later call only replaces the handler: the session
// is requested once, and a failed one is not tried again.
std::int32_t PortalHotKeyShim::installHandler(Handler handler, HandlerRef* out) {
    if (!out) return badArgument;
    fired_ = std::move(handler);
    *out = this;
    if (session_ == Session::none) {
        // Set before the call, since createSession() replaces it with open or failed.
        session_ = Session::creating;
        keep(createSession(gone_.token()));
    }
    return ok;
}

void PortalHotKeyShim::removeHandler(HandlerRef handler) {
    // The session and the registrations stay; activated() does nothing while no handler is set.
    if (handler == this) fired_ = nullptr;
}

std::int32_t PortalHotKeyShim::registerHotKey(const HotKeyBinding& binding, std::uint32_t id,
                                              HotKeyRef* out) {
    if (!out || !fired_ || shortcutName(id).isEmpty()) return badArgument;
    if (session_ == Session::failed) return unavailable;
    // References are running numbers from 1 cast to the handle type, so none is null and none
    // points to anything.
    const std::uintptr_t ref = nextRef_++;
    registered_.emplace(ref, std::pair(id, binding));
    *out = reinterpret_cast<HotKeyRef>(ref);
    scheduleBind();
    return ok;
}

void PortalHotKeyShim::unregisterHotKey(HotKeyRef hotKey) {
    // offered_ keeps the command, so registering it again with the same combination sends no
    // request.
    registered_.erase(reinterpret_cast<std::uintptr_t>(hotKey));
}

// Nothing means the desktop has not answered for this command yet; an empty string means it
// assigned no keys.
std::optional<QString> PortalHotKeyShim::assignedTrigger(std::uint32_t id) const {
    const auto found = assigned_.find(id);
    if (found == assigned_.end()) return std::nullopt;
    return found->second;
}

// The token is taken by value so that it lives in the coroutine and can still be read when the
// shim is gone.
Task<void> PortalHotKeyShim::createSession(CancellationToken gone) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(Portal::service, Portal::objectPath, Portal::globalShortcutsInterface,
                                       QStringLiteral("CreateSession"));
    auto creating = PortalRequest::send(
        bus_, call, {{QStringLiteral("session_handle_token"), nextSessionToken()}}, timeout_, gone);
    const PortalOutcome outcome = co_await creating;
    if (gone.isCancelled()) co_return;
    const QVariant handle = outcome ? outcome->results.value(QStringLiteral("session_handle")) : QVariant();
    // Version 1 of the interface answers with the path as a string, as its documentation says; an object
    // path is taken too.
    const QString path = handle.typeId() == qMetaTypeId<QDBusObjectPath>()
                             ? handle.value<QDBusObjectPath>().path()
                             : handle.toString();
    if (!outcome || outcome->code != 0 || path.isEmpty()) {
        // Final for this shim: registerHotKey() returns unavailable from now on, and commands
        // already registered are reported as having no keys.
        session_ = Session::failed;
        std::map<std::uint32_t, HotKeyBinding> asked;
        for (const auto& [ref, entry] : registered_)
            asked.insert_or_assign(entry.first, entry.second);
        assignNoneToUnanswered(asked);
        co_return;
    }
    sessionPath_ = path;
    session_ = Session::open;
    // Registrations made while the session was being created found bindIfNeeded() closed to them;
    // they are bound now.
    bindIfNeeded();
}

void PortalHotKeyShim::scheduleBind() {
    // The centre registers its commands one after another: one request for all of them.
    if (bindQueued_) return;
    bindQueued_ = true;
    // The timer fires once control is back in the event loop, and having this object as context
    // drops it if the shim is deleted first.
    QTimer::singleShot(0, this, [this] {
        bindQueued_ = false;
        bindIfNeeded();
    });
}

// Starts from what was offered before, so commands let go remain in the set. With {1: A, 2: B}
// offered, 2 released and 1 registered with C, wanted becomes {1: C, 2: B}. Releasing 2 alone
// changes nothing and sends no request.
void PortalHotKeyShim::bindIfNeeded() {
    if (session_ != Session::open || binding_) return;
    std::map<std::uint32_t, HotKeyBinding> wanted = offered_;
    bool changed = false;
    for (const auto& [ref, entry] : registered_) {
        const auto found = offered_.find(entry.first);
        if (found == offered_.end() || found->second != entry.second) changed = true;
        wanted.insert_or_assign(entry.first, entry.second);
    }
    if (!changed) return;
    binding_ = true;
    keep(bind(std::move(wanted), gone_.token()));
}

Task<void> PortalHotKeyShim::bind(std::map<std::uint32_t, HotKeyBinding> wanted, CancellationToken gone) {
    const std::optional<KeyboardLayout> layout = layout_ ? layout_() : std::nullopt;
    PortalShortcuts shortcuts;
    for (const auto& [id, binding] : wanted) {
        // The lookup can be dereferenced because registerHotKey() admits only numbers that have a
        // command.
        QVariantMap properties{
            {QStringLiteral("description"), HotKeyIDs::label(*HotKeyIDs::fromRegistrationID(id))}};
        // Without a trigger the command is still offered, and the choice of keys is left to the
        // desktop.
        if (const auto trigger = preferredTrigger(binding, layout))
            properties.insert(QStringLiteral("preferred_trigger"), *trigger);
        shortcuts.append({shortcutName(id), properties});
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Portal::service, Portal::objectPath, Portal::globalShortcutsInterface,
                                       QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QVariant::fromValue(shortcuts) << QString();
    auto binding = PortalRequest::send(bus_, call, {}, timeout_, gone);
    const PortalOutcome outcome = co_await binding;
    if (gone.isCancelled()) co_return;
    // Cleared before the closing bindIfNeeded(), which would otherwise return at once and leave
    // out combinations registered while this request ran.
    binding_ = false;
    // Asked once, answered or not: the same set is not offered again until a combination changes.
    offered_ = wanted;
    if (outcome && outcome->code == 0)
        takeAssignments(
            PortalShortcutTypes::fromVariant(outcome->results.value(QStringLiteral("shortcuts"))));
    // Comes after the answer is taken, so it fills in only commands that still have no entry,
    // including when the request failed.
    assignNoneToUnanswered(wanted);
    bindIfNeeded();
}

void PortalHotKeyShim::assignNoneToUnanswered(const std::map<std::uint32_t, HotKeyBinding>& asked) {
    bool changed = false;
    for (const auto& [id, binding] : asked)
        changed = assigned_.try_emplace(id).second || changed;
    if (changed && assignmentsChanged_) assignmentsChanged_();
}

// Merges by command: one missing from the list keeps its earlier keys. A missing description is
// stored as an empty string, meaning no keys.
void PortalHotKeyShim::takeAssignments(const PortalShortcuts& shortcuts) {
    bool changed = false;
    for (const PortalShortcut& shortcut : shortcuts) {
        const auto id = registrationOf(shortcut.id);
        if (!id) continue;
        const QString trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        auto [it, inserted] = assigned_.try_emplace(*id, trigger);
        // A first entry counts as a change even when its trigger is empty, since the command goes
        // from unanswered to answered.
        if (!inserted && it->second == trigger) continue;
        it->second = trigger;
        changed = true;
    }
    if (changed && assignmentsChanged_) assignmentsChanged_();
}

void PortalHotKeyShim::activated(const QDBusMessage& message) {
    // The empty path is tested first, because a message without a usable session also yields an
    // empty path and would match.
    if (sessionPath_.isEmpty() || sessionOf(message) != sessionPath_ || message.arguments().size() < 2)
        return;
    const auto id = registrationOf(message.arguments().at(1).toString());
    if (!id || !fired_) return;
    // Only a command registered now fires: one let go stays bound at the desktop until the next bind.
    for (const auto& [ref, entry] : registered_) {
        if (entry.first == *id) {
            fired_(*id);
            // Leaves the loop right after the call, as the handler may change registered_ and
            // invalidate the iterator.
            return;
        }
    }
}

void PortalHotKeyShim::shortcutsChanged(const QDBusMessage& message) {
    if (sessionPath_.isEmpty() || sessionOf(message) != sessionPath_ || message.arguments().size() < 2)
        return;
    // The second argument has the same form as the shortcuts in a bind answer, so both take one
    // route.
    takeAssignments(PortalShortcutTypes::fromVariant(message.arguments().at(1)));
}

} // namespace kp
