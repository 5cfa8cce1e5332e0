/*
 * Drives a HotKeyCenter through startup, migration, rebinding, suspension and dispatch, against an
 * in-memory fake of the system's grabs and a settings file in a temporary directory. A test
 * usually prepares the stored text or the failing combinations first and then creates a center,
 * which has read and grabbed its bindings by the time makeCenter returns. It then compares the
 * center's bindings, the grabs the fake holds and the stored text. Simulated key presses enter
 * through the handler the center installed and reach onTrigger after a turn of the event loop.
 */
#include "KPHotKeys/HotKeyCenter.h"
#include "KPPersistence/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <vector>

namespace kp {
namespace {

// Grabs as a set of held combinations; chosen combinations fail with a chosen status.
class FakeShim final : public HotKeyShim {
public:
    // Kept apart from the shim because the center owns and destroys the shim; a test can still
    // read held and handlerRemoved after center.reset().
    struct State {
        // Anything but 0 makes installHandler return this status without keeping the handler or
        // writing a handle.
        std::int32_t installStatus = 0;
        HotKeyShim::Handler fired;
        bool handlerRemoved = false;
        // Ordered by key code, then modifiers. The comparator is a plain function pointer, so the
        // lambda has to be passed in here; a default-constructed map would call a null pointer on
        // its first comparison.
        std::map<HotKeyBinding, std::int32_t, bool (*)(const HotKeyBinding&, const HotKeyBinding&)> failures{
            [](const HotKeyBinding& a, const HotKeyBinding& b) {
                return std::pair(a.keyCode, a.modifiers) < std::pair(b.keyCode, b.modifiers);
            }};
        // Keyed by ref and not by combination, so grabbing one combination twice leaves two
        // entries and shows up in the size checks.
        std::map<std::uintptr_t, std::pair<HotKeyBinding, std::uint32_t>> held;
        // Makes registerHotKey report status 0 without handing out a ref, so there is nothing to
        // release later.
        bool returnNullRef = false;
        // Starts at 1, because a ref of 0 would look like the missing ref that returnNullRef
        // produces.
        std::uintptr_t next = 1;

        // Matches the id as well as the combination, since a grab under the wrong id would trigger
        // another command.
        bool holds(const HotKeyBinding& b, std::uint32_t id) const {
            for (const auto& [ref, entry] : held) {
                if (entry.first == b && entry.second == id) return true;
            }
            return false;
        }
    };

    explicit FakeShim(State& state) : s(state) {}

    std::int32_t installHandler(Handler handler, HandlerRef* out) override {
        if (s.installStatus != 0) return s.installStatus;
        // Kept so that a test can play the system and report a key press by calling it with an id.
        s.fired = std::move(handler);
        *out = reinterpret_cast<HandlerRef>(std::uintptr_t{0x1000});
        return 0;
    }
    void removeHandler(HandlerRef) override { s.handlerRemoved = true; }
    std::int32_t registerHotKey(const HotKeyBinding& binding, std::uint32_t id, HotKeyRef* out) override {
        // Looked up at each registration, so a failure added after the center exists affects the
        // next attempt but not grabs already held. A refused combination does not enter held.
        if (auto f = s.failures.find(binding); f != s.failures.end()) return f->second;
        if (s.returnNullRef) return 0;
        const std::uintptr_t ref = s.next++;
        s.held.emplace(ref, std::pair(binding, id));
        *out = reinterpret_cast<HotKeyRef>(ref);
        return 0;
    }
    // Erasing by key ignores a ref that is not held, so a double release goes unnoticed here.
    void unregisterHotKey(HotKeyRef ref) override { s.held.erase(reinterpret_cast<std::uintptr_t>(ref)); }

private:
    // A reference, so the State has to outlive the center that owns this shim.
    State& s;
};

using Result = HotKeyCenter::RegistrationResult;

// The centers are locals of the test bodies, so they are gone before the settings and the shim
// state they were given by reference are destroyed with the fixture.
class HotKeyCenterTest : public ::testing::Test {
protected:
    // ASSERT_TRUE returns from the function it stands in, which a constructor does not allow;
    // hence SetUp.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_shared<DefaultsStore>(dir.filePath("settings.json"));
        settings = std::make_unique<SettingsStore>(defaults);
    }
    // Each call makes a new shim over the same state and settings, so resetting a center and
    // calling this again acts as a restart of the program.
    std::unique_ptr<HotKeyCenter> makeCenter() {
        return std::make_unique<HotKeyCenter>(*settings, std::make_unique<FakeShim>(shim));
    }
    // Call it before makeCenter, so that the new center starts from this text. The revision
    // decides how missing commands are read: below 3 they can be filled by migration, at 3 they
    // count as unbound.
    void store(const char* text, std::int64_t revision) {
        settings->setValue(HotKeyCenter::storageKey(), QString::fromUtf8(text));
        settings->setValue(HotKeyCenter::revisionKey(), revision);
    }
    QString stored() const { return settings->value(HotKeyCenter::storageKey()); }
    // Takes the registration id, 1 for captureArea up to 8 for showApp, not a key code.
    void fire(std::uint32_t id) {
        ASSERT_TRUE(shim.fired);
        shim.fired(id);
        // The handler queues the trigger instead of running it, so onTrigger is not called until
        // the loop turns.
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last, after the stores whose file lies in it.
    QTemporaryDir dir;
    std::shared_ptr<DefaultsStore> defaults;
    std::unique_ptr<SettingsStore> settings;
    FakeShim::State shim;
};

TEST_F(HotKeyCenterTest, FirstStartUsesTheDefaultsAndStoresOnlyTheRevision) {
    auto center = makeCenter();
    EXPECT_EQ(center->bindings(), HotKeyCenter::defaultBindings());
    // Six of the eight commands have a default; captureDelayed and showApp start unbound.
    EXPECT_EQ(center->bindings().size(), 6u);
    EXPECT_EQ(settings->value(HotKeyCenter::revisionKey()), 3);
    // Defaults in use are not written out, so the bindings do not count as customised.
    EXPECT_FALSE(settings->isCustomised(HotKeyCenter::storageKey()));
    EXPECT_EQ(shim.held.size(), 6u);
    EXPECT_TRUE(shim.holds(HotKeyBinding(19, 0x300), 1));
    // The id belongs to the command and not to its place among the bound ones: recogniseText is
    // the sixth grab but has id 7.
    EXPECT_TRUE(shim.holds(HotKeyBinding(31, 0x300), 7));
    EXPECT_EQ(center->lastError(), std::nullopt);
}

TEST_F(HotKeyCenterTest, SuspensionReleasesEveryGrabSilencesTriggersAndStillChecksNewBindings) {
    auto center = makeCenter();
    std::vector<HotKeyID> fired;
    center->onTrigger = [&](HotKeyID id) { fired.push_back(id); };
    center->setSuspended(true);
    EXPECT_TRUE(center->isSuspended());
    EXPECT_TRUE(shim.held.empty());
    // Calling dispatch directly bypasses the released grabs, so the silence must come from the
    // suspended state itself.
    center->dispatch(1);
    EXPECT_TRUE(fired.empty());

    // A combination another program holds is refused while suspended too, and a free one is not grabbed.
    shim.failures.emplace(HotKeyBinding(0, 0x900), HotKeyShim::heldElsewhere);
    EXPECT_EQ(center->setBinding(HotKeyBinding(0, 0x900), HotKeyID::showApp), Result::alreadyTakenBySystem());
    EXPECT_EQ(center->setBinding(HotKeyBinding(1, 0x900), HotKeyID::showApp), Result::registered());
    EXPECT_TRUE(shim.held.empty());

    center->setSuspended(false);
    // The six defaults plus the showApp binding accepted during suspension make seven; the refused
    // one was not kept.
    EXPECT_EQ(shim.held.size(), 7u);
    EXPECT_TRUE(shim.holds(HotKeyBinding(1, 0x900), 8));
    center->dispatch(1);
    // One entry: the trigger dropped during suspension is not delivered later.
    EXPECT_EQ(fired, std::vector<HotKeyID>{HotKeyID::captureArea});
}

TEST_F(HotKeyCenterTest, MigratesTheOlderDefaultsOnce) {
    store(
        R"({"captureArea":{"keyCode":21,"modifiers":4864},"captureFullscreen":{"keyCode":20,"modifiers":2304},)"
        R"("captureWindow":{"keyCode":23,"modifiers":4864},"captureScrolling":{"keyCode":19,"modifiers":4864},)"
        R"("captureRepeat":{"keyCode":22,"modifiers":4864},"bogus":{"keyCode":1,"modifiers":256}})",
        2);
    auto center = makeCenter();
    // Ctrl+Super+Shift+4 was the older default and moves; Ctrl+Alt+3 is the user's own and stays; the
    // missing text recognition gets its default.
    EXPECT_EQ(center->bindings().at(HotKeyID::captureArea), HotKeyBinding(19, 0x300));
    EXPECT_EQ(center->bindings().at(HotKeyID::captureFullscreen), HotKeyBinding(20, 0x900));
    // Has the same modifiers as the older captureArea default, 4864 being 0x1300, yet stays: this
    // is also the current default of captureWindow, so the modifiers alone do not decide.
    EXPECT_EQ(center->bindings().at(HotKeyID::captureWindow), HotKeyBinding(23, 0x1300));
    EXPECT_EQ(center->bindings().at(HotKeyID::recogniseText), HotKeyBinding(31, 0x300));
    EXPECT_EQ(settings->value(HotKeyCenter::revisionKey()), 3);
    // A changed set is encoded anew: the unknown "bogus" entry drops out, the commands follow
    // HotKeyID order, and 0x300 appears as decimal 768.
    EXPECT_EQ(
        stored(),
        R"({"captureArea":{"keyCode":19,"modifiers":768},"captureFullscreen":{"keyCode":20,"modifiers":2304},)"
        R"("captureWindow":{"keyCode":23,"modifiers":4864},"captureScrolling":{"keyCode":19,"modifiers":4864},)"
        R"("captureRepeat":{"keyCode":22,"modifiers":4864},"recogniseText":{"keyCode":31,"modifiers":768}})");
}

// The unknown "x" entry and the space before it are the markers: encoding the bindings again would
// lose both, so finding the text unchanged shows that it was not rewritten.
TEST_F(HotKeyCenterTest, MigrationWithoutAChangeWritesOnlyTheRevision) {
    const char* text =
        R"({"captureArea":{"keyCode":19,"modifiers":768},"captureFullscreen":{"keyCode":18,"modifiers":768},)"
        R"("captureWindow":{"keyCode":23,"modifiers":4864},"captureScrolling":{"keyCode":19,"modifiers":4864},)"
        R"("captureRepeat":{"keyCode":22,"modifiers":4864},"recogniseText":{"keyCode":31,"modifiers":768}, "x":{"keyCode":1,"modifiers":1}})";
    store(text, 1);
    auto center = makeCenter();
    EXPECT_EQ(center->bindings(), HotKeyCenter::defaultBindings());
    EXPECT_EQ(stored(), QString::fromUtf8(text));
    EXPECT_EQ(settings->value(HotKeyCenter::revisionKey()), 3);
}

TEST_F(HotKeyCenterTest, RevisionThreeKeepsAnUnboundAction) {
    store(R"({"captureArea":{"keyCode":0,"modifiers":2048}})", 3);
    auto center = makeCenter();
    // At revision 3 the five other default commands are not filled in, unlike recogniseText when
    // migrating from revision 2. A missing entry now means the user removed it.
    EXPECT_EQ(center->bindings(), (HotKeyCenter::Bindings{{HotKeyID::captureArea, HotKeyBinding(0, 0x800)}}));
    // The class-level view fills every unbound action with its default.
    const auto configured = HotKeyCenter::configuredBindings(*settings);
    EXPECT_EQ(configured.size(), 6u);
    EXPECT_EQ(configured.at(HotKeyID::captureArea), HotKeyBinding(0, 0x800));
    EXPECT_EQ(configured.at(HotKeyID::recogniseText), HotKeyBinding(31, 0x300));
}

TEST_F(HotKeyCenterTest, UndecodableBindingsFallBackToTheDefaultsAndKeepTheStoredText) {
    // Nested far deeper than the stack could once take, and in a shape no binding has.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    std::string deepObject = R"({"captureArea":)";
    for (int i = 0; i < 100'000; ++i)
        deepObject += R"({"keyCode":)";
    // The 70000 case is well-formed JSON with a key code that is refused; one bad entry makes the
    // whole text undecodable.
    for (const std::string& bad :
         {std::string("not json"), std::string("[1,2]"),
          std::string(R"({"captureArea":{"keyCode":70000,"modifiers":256}})"), deep, deepObject}) {
        store(bad.c_str(), 3);
        auto center = makeCenter();
        // Cut to 60 characters, since the nested texts would put 200,000 or more into a failure
        // message.
        EXPECT_EQ(center->bindings(), HotKeyCenter::defaultBindings()) << bad.substr(0, 60);
        EXPECT_EQ(center->lastError(), HotKeyCenter::undecodableBindingsMessage());
        EXPECT_EQ(stored(), QString::fromStdString(bad));
        EXPECT_EQ(shim.held.size(), 6u);
        EXPECT_EQ(HotKeyCenter::configuredBindings(*settings), HotKeyCenter::defaultBindings());
    }
}

// A hand-edited file gives eight commands one combination, and two more another: each combination stays
// with the first command in HotKeyID order and is grabbed once; the others are unbound, also in the file.
TEST_F(HotKeyCenterTest, DuplicateBindingsKeepTheFirstCommandAndUnbindTheOthers) {
    const HotKeyBinding shared(19, 0x300), other(31, 0x300);
    std::string text = "{";
    for (HotKeyID id : allCases<HotKeyID>) {
        text += '"';
        text += HotKeyIDs::rawValue(id);
        text += R"(":{"keyCode":19,"modifiers":768},)";
    }
    // Drops the comma after the last entry, which JSON does not allow.
    text.pop_back();
    text += "}";
    struct Case {
        std::string text;
        HotKeyCenter::Bindings kept;
        std::vector<HotKeyCenter::UnboundDuplicate> unbound;
    };
    const Case cases[] = {
        {text,
         {{HotKeyID::captureArea, shared}},
         {{HotKeyID::captureFullscreen, HotKeyID::captureArea, shared},
          {HotKeyID::captureWindow, HotKeyID::captureArea, shared},
          {HotKeyID::captureScrolling, HotKeyID::captureArea, shared},
          {HotKeyID::captureRepeat, HotKeyID::captureArea, shared},
          {HotKeyID::captureDelayed, HotKeyID::captureArea, shared},
          {HotKeyID::recogniseText, HotKeyID::captureArea, shared},
          {HotKeyID::showApp, HotKeyID::captureArea, shared}}},
        // Written in another order: the order of the commands decides, not the file's.
        {R"({"showApp":{"keyCode":31,"modifiers":768},"captureWindow":{"keyCode":19,"modifiers":768},)"
         R"("recogniseText":{"keyCode":31,"modifiers":768},"captureFullscreen":{"keyCode":19,"modifiers":768}})",
         {{HotKeyID::captureFullscreen, shared}, {HotKeyID::recogniseText, other}},
         {{HotKeyID::captureWindow, HotKeyID::captureFullscreen, shared},
          {HotKeyID::showApp, HotKeyID::recogniseText, other}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        store(c.text.c_str(), 3);
        auto center = makeCenter();
        EXPECT_EQ(center->bindings(), c.kept);
        EXPECT_EQ(center->unboundDuplicates(), c.unbound);
        // Together with the loop below this rules out extra grabs: a second grab of the same
        // combination would raise the count.
        EXPECT_EQ(shim.held.size(), c.kept.size());
        for (const auto& [id, binding] : c.kept)
            EXPECT_TRUE(shim.holds(binding, HotKeyIDs::registrationID(id)));
        EXPECT_EQ(HotKeyCenter::decodeBindings(stored()), c.kept);

        // Unbinding the one that kept it releases the combination; nothing else was holding it.
        const auto [first, binding] = *c.kept.begin();
        center->setBinding(std::nullopt, first);
        EXPECT_FALSE(center->isRegistered(first));
        // Looks for the one combination instead of an empty map, because in the second case
        // recogniseText still holds the other one.
        for (const auto& [ref, entry] : shim.held)
            EXPECT_NE(entry.first, binding);
        // Releases the grabs before the next case, whose count would otherwise include them.
        center.reset();
        EXPECT_TRUE(shim.held.empty());
    }
}

TEST_F(HotKeyCenterTest, RegistrationResultsByStatus) {
    shim.failures.emplace(HotKeyBinding(19, 0x300), HotKeyShim::heldElsewhere);
    shim.failures.emplace(HotKeyBinding(18, 0x300), 10);
    auto center = makeCenter();
    // Tries the grabs again and returns a result per bound command; the failures set before
    // makeCenter apply to this attempt too.
    const auto results = center->registerAll();
    EXPECT_EQ(results.at(HotKeyID::captureArea), Result::alreadyTakenBySystem());
    EXPECT_EQ(results.at(HotKeyID::captureFullscreen), Result::failed(10));
    EXPECT_NE(results.at(HotKeyID::captureFullscreen), Result::failed(11));
    EXPECT_EQ(results.at(HotKeyID::recogniseText), Result::registered());
    // An unbound command has no entry, which keeps it distinct from one that failed.
    EXPECT_EQ(results.count(HotKeyID::showApp), 0u);
    // Failed bindings stay the setting.
    EXPECT_EQ(center->bindings().size(), 6u);
    shim.returnNullRef = true;
    // Status 0 without a ref is still a failure, reported with that status.
    EXPECT_EQ(center->setBinding(HotKeyBinding(5, 0x100), HotKeyID::showApp), Result::failed(0));
}

TEST_F(HotKeyCenterTest, AFailedChangeKeepsTheOldCombinationFiring) {
    auto center = makeCenter();
    shim.failures.emplace(HotKeyBinding(1, 0x100), HotKeyShim::heldElsewhere);
    struct Case {
        HotKeyBinding binding;
        Result result;
    };
    // The shim is told to refuse 0x100 but not 0x200, so the first result comes from the center's
    // own check of the modifiers and the second from the failed grab.
    for (const Case& c : {Case{HotKeyBinding(1, 0x200), Result::rejectedInsufficientModifiers()},
                          Case{HotKeyBinding(1, 0x100), Result::alreadyTakenBySystem()}}) {
        EXPECT_EQ(center->setBinding(c.binding, HotKeyID::captureArea), c.result);
        EXPECT_EQ(center->bindings().at(HotKeyID::captureArea), HotKeyBinding(19, 0x300));
        EXPECT_TRUE(shim.holds(HotKeyBinding(19, 0x300), 1));
        EXPECT_FALSE(settings->isCustomised(HotKeyCenter::storageKey()));
    }
}

TEST_F(HotKeyCenterTest, SettingAndRemovingBindings) {
    auto center = makeCenter();
    int changes = 0;
    QObject::connect(center.get(), &HotKeyCenter::bindingsChanged, [&] { ++changes; });
    EXPECT_EQ(center->setBinding(HotKeyBinding(2, 0x900), HotKeyID::showApp), Result::registered());
    EXPECT_TRUE(shim.holds(HotKeyBinding(2, 0x900), 8));
    // Passing nullopt removes the binding; the result is registered() although nothing is grabbed.
    EXPECT_EQ(center->setBinding(std::nullopt, HotKeyID::captureArea), Result::registered());
    EXPECT_FALSE(shim.holds(HotKeyBinding(19, 0x300), 1));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(stored().contains("captureArea"));
    EXPECT_TRUE(stored().contains(R"("showApp":{"keyCode":2,"modifiers":2304})"));

    // The removal survives a restart; the class-level view reports the default.
    center.reset();
    EXPECT_TRUE(shim.held.empty());
    EXPECT_TRUE(shim.handlerRemoved);
    center = makeCenter();
    // The stored text is at revision 3, so the missing entry is not filled with the default again.
    EXPECT_EQ(center->bindings().count(HotKeyID::captureArea), 0u);
    EXPECT_EQ(HotKeyCenter::configuredBindings(*settings).at(HotKeyID::captureArea),
              HotKeyBinding(19, 0x300));

    center->resetToDefaults();
    EXPECT_EQ(center->bindings(), HotKeyCenter::defaultBindings());
    EXPECT_EQ(shim.held.size(), 6u);
    EXPECT_EQ(HotKeyCenter::configuredBindings(*settings), HotKeyCenter::defaultBindings());
    // Unlike a first start, a reset writes the defaults out in full, which replaces the stored
    // removal of captureArea.
    EXPECT_TRUE(stored().startsWith(R"({"captureArea":{"keyCode":19,"modifiers":768},)"));
}

TEST_F(HotKeyCenterTest, ConflictNeverNamesTheExcludedAction) {
    auto center = makeCenter();
    EXPECT_EQ(center->conflict(HotKeyBinding(19, 0x300), HotKeyID::captureArea), std::nullopt);
    // The default of captureArea conflicts for another command, while the check above skips it as
    // the command's own.
    EXPECT_EQ(center->conflict(HotKeyBinding(19, 0x300), HotKeyID::showApp), HotKeyID::captureArea);
    EXPECT_EQ(center->conflict(HotKeyBinding(19, 0x100), HotKeyID::showApp), std::nullopt);
}

TEST_F(HotKeyCenterTest, EventsDispatchInALaterTurnOfTheLoop) {
    auto center = makeCenter();
    std::vector<HotKeyID> fired;
    center->onTrigger = [&](HotKeyID id) { fired.push_back(id); };
    shim.fired(7);
    EXPECT_TRUE(fired.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, std::vector{HotKeyID::recogniseText});

    // Valid ids run from 1 to 8, so 0 and 9 lie just outside at both ends and are ignored.
    fire(0);
    fire(9);
    EXPECT_EQ(fired.size(), 1u);
    center->onTrigger = nullptr;
    center->dispatch(1);

    // A job queued after the centre is gone does nothing.
    shim.fired(7);
    center.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(HotKeyCenterTest, EachCenterHearsOnlyItsOwnHandler) {
    auto first = makeCenter();
    // Declared before the second center so that it is destroyed after it.
    FakeShim::State otherShim;
    auto second = std::make_unique<HotKeyCenter>(*settings, std::make_unique<FakeShim>(otherShim));
    std::vector<HotKeyID> heardByFirst, heardBySecond;
    first->onTrigger = [&](HotKeyID id) { heardByFirst.push_back(id); };
    second->onTrigger = [&](HotKeyID id) { heardBySecond.push_back(id); };

    fire(1);
    EXPECT_EQ(heardByFirst, std::vector{HotKeyID::captureArea});
    EXPECT_TRUE(heardBySecond.empty());
}

TEST_F(HotKeyCenterTest, AHandlerThatCannotBeInstalledIsReported) {
    shim.installStatus = -50;
    auto center = makeCenter();
    EXPECT_EQ(center->lastError(), "Could not install the hotkey handler (-50).");
    // A failed handler does not stop the grabs; the six defaults are still registered.
    EXPECT_EQ(shim.held.size(), 6u);
    EXPECT_FALSE(shim.handlerRemoved);
    EXPECT_TRUE(HotKeyCenter::systemScreenshotShortcuts().empty());
}

} // namespace
} // namespace kp
