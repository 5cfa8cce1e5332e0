#pragma once
// The settings panes over a real settings store in a temporary file, a hot-key centre over a fake grab
// table, a permission bridge that answers what a test tells it, and synthetic input.

#include "../EventPump.h"
#include "KPHotKeys/HotKeyCenter.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingsStore.h"
#include "KPSettingsUI/SettingsPermissionBridge.h"
#include "KPX11/XkbKeyboardLayout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace kp::test {

// Grabs as a table of held combinations; a combination in `taken` fails as another program's. Where
// `noKeys` is set the desktop sets none at all; where `assigned` holds a registration, the desktop chose
// its keys, and `assignmentsChanged` tells the centre of a change.
class FakeShim final : public HotKeyShim {
public:
    struct State {
        std::set<std::pair<std::uint16_t, std::uint32_t>> taken;
        std::map<std::uintptr_t, HotKeyBinding> held;
        std::uintptr_t next = 1;
        bool noKeys = false;
        std::map<std::uint32_t, QString> assigned;
        std::function<void()> assignmentsChanged;
        bool holds(const HotKeyBinding& binding) const {
            for (const auto& [ref, b] : held) {
                if (b == binding) return true;
            }
            return false;
        }
    };
    explicit FakeShim(State& state) : s_(state) {}
    std::int32_t installHandler(Handler, HandlerRef* out) override {
        *out = reinterpret_cast<HandlerRef>(std::uintptr_t{0x1000});
        return 0;
    }
    void removeHandler(HandlerRef) override {}
    std::int32_t registerHotKey(const HotKeyBinding& binding, std::uint32_t, HotKeyRef* out) override {
        if (s_.noKeys) return unavailable;
        if (s_.taken.contains({binding.keyCode, binding.modifiers})) return heldElsewhere;
        const std::uintptr_t ref = s_.next++;
        s_.held.emplace(ref, binding);
        *out = reinterpret_cast<HotKeyRef>(ref);
        return 0;
    }
    void unregisterHotKey(HotKeyRef ref) override { s_.held.erase(reinterpret_cast<std::uintptr_t>(ref)); }
    std::optional<QString> assignedTrigger(std::uint32_t id) const override {
        const auto found = s_.assigned.find(id);
        if (found == s_.assigned.end()) return std::nullopt;
        return found->second;
    }
    void watchAssignments(std::function<void()> changed) override {
        s_.assignmentsChanged = std::move(changed);
    }

private:
    State& s_;
};

class FakeBridge final : public SettingsPermissionBridge {
public:
    QString screenRecording = QStringLiteral("Not yet requested");
    QString accessibility = QStringLiteral("Not yet requested");
    // While set, refresh() waits until it is cleared.
    bool holdRefresh = false;
    int refreshes = 0;
    int screenOpened = 0, accessibilityOpened = 0, relaunches = 0, reports = 0;
    std::optional<QString> relaunchFailure;
    QString report = QStringLiteral("report line 1\nreport line 2");

    QString screenRecordingSummary() const override { return summaryScreen_; }
    QString accessibilitySummary() const override { return summaryAccess_; }
    Task<void> refresh() override {
        ++refreshes;
        while (holdRefresh)
            co_await sleepFor(std::chrono::milliseconds(5));
        summaryScreen_ = screenRecording;
        summaryAccess_ = accessibility;
    }
    void openScreenRecordingSettings() override { ++screenOpened; }
    void openAccessibilitySettings() override { ++accessibilityOpened; }
    std::optional<QString> relaunch() override {
        ++relaunches;
        return relaunchFailure;
    }
    QString runDiagnostics() override {
        ++reports;
        return report + QStringLiteral("\nrun ") + QString::number(reports);
    }

private:
    QString summaryScreen_ = QStringLiteral("Not yet requested");
    QString summaryAccess_ = QStringLiteral("Not yet requested");
};

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_shared<DefaultsStore>(path());
        settings = std::make_unique<SettingsStore>(defaults);
    }
    QString path() const { return dir.filePath(QStringLiteral("settings.json")); }
    HotKeyCenter& hotKeys() {
        if (!center) center = std::make_unique<HotKeyCenter>(*settings, std::make_unique<FakeShim>(shim));
        return *center;
    }
    // Another process's write: a second store over the same file.
    template <typename Value> void writeFromOutside(const SettingKey<Value>& key, const Value& value) {
        auto other = std::make_shared<DefaultsStore>(path());
        SettingsStore(other).setValue(key, value);
    }
    static std::optional<KeyboardLayout> usLayout() {
        return XkbKeyboardLayout::fromNames("evdev", "pc105", "us");
    }

    QTemporaryDir dir;
    std::shared_ptr<DefaultsStore> defaults;
    std::unique_ptr<SettingsStore> settings;
    FakeShim::State shim;
    std::unique_ptr<HotKeyCenter> center;
};

// A key press as the X server delivers it: the Qt key, the modifiers and the X key code.
inline void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, quint32 x11KeyCode,
                  const QString& text = {}) {
    QKeyEvent shortcut(QEvent::ShortcutOverride, key, modifiers, x11KeyCode, 0, 0, text);
    QApplication::sendEvent(target, &shortcut);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, x11KeyCode, 0, 0, text);
    QApplication::sendEvent(target, &event);
}

inline void click(QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

// Types as a user does, one key event per character.
inline void type(QWidget* target, const QString& text) {
    for (QChar c : text) {
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &event);
    }
}

inline void backspaceAll(QWidget* target, int count) {
    for (int i = 0; i < count; ++i) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

} // namespace kp::test
