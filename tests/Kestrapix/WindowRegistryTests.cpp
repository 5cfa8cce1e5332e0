// The windows own themselves: each is deleted once it has closed, and the registry lets go of it.

#include "AppTesting.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/CaptureSlot.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace kp {
namespace {

using test::AppFixture;

void deleteClosedWindows() {
    // Qt holds back deleteLater() until control returns to an event loop, which these tests do not
    // enter here. Sending the DeferredDelete events directly, with a null receiver for all
    // objects, makes the deletion happen at a known point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WindowRegistry, aClosedEditorIsDeletedAndLeavesTheRegistry) {
    AppFixture app;
    WindowRegistry& windows = app.env->windows();
    // A QPointer turns null when its object is deleted, so the deletion can be checked without
    // touching freed memory.
    const QPointer<EditorWindowController> closing(&windows.openEditor(test::result(Qt::red)));
    const QPointer<EditorWindowController> staying(&windows.openEditor(test::result(Qt::blue)));
    ASSERT_EQ(windows.openEditorCount(), 2u);

    closing->closeDiscardingChanges();
    // The registry drops the editor at closing, before the deferred deletion has run.
    EXPECT_EQ(windows.openEditors(), std::vector<EditorWindowController*>{staying.data()});
    deleteClosedWindows();
    EXPECT_TRUE(closing.isNull());
    ASSERT_FALSE(staying.isNull());

    // Those still open when the application goes go with it.
    app.env.reset();
    // Here the deletion is immediate: no deferred events are sent between the reset and this
    // check.
    EXPECT_TRUE(staying.isNull());
}

TEST(WindowRegistry, theSettingsWindowGoesWhenClosedAndTheNextOneOpensWhereTheUserLeftIt) {
    AppFixture app;
    WindowRegistry& windows = app.env->windows();
    windows.showSettings();
    const QPointer<SettingsWindowController> first(windows.settingsWindow());
    ASSERT_FALSE(first.isNull());
    const QRect available = first->window()->screen()->availableGeometry();
    // A size and place unlike the opening ones are chosen, so a second window that merely used its
    // defaults would fail. With an available area starting at (0, 0), the place is (12, 9).
    const QSize size = first->window()->size() - QSize(40, 30);
    first->window()->resize(size);
    const QPoint place = available.topLeft() + QPoint(12, 9);
    first->window()->move(place);

    first->window()->close();
    EXPECT_EQ(windows.settingsWindow(), nullptr);
    deleteClosedWindows();
    // The first window is gone before the next is shown, so the place and size must have been kept
    // outside it.
    EXPECT_TRUE(first.isNull());

    windows.showSettings();
    SettingsWindowController* second = windows.settingsWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->window()->isVisible());
    EXPECT_EQ(second->window()->pos(), place);
    EXPECT_EQ(second->window()->size(), size);
}

TEST(CaptureSlot, oneHoldAtATimeForTheLifeOfItsCaptureAndAHoldOutlivingItsSlotGivesBackNothing) {
    // Declared outside the block so that it is destroyed after the slot.
    std::optional<CaptureHold> outliving;
    {
        CaptureSlot slot;
        std::optional<CaptureHold> hold = slot.take();
        ASSERT_TRUE(hold.has_value());
        EXPECT_TRUE(slot.isHeld());
        EXPECT_FALSE(slot.take().has_value());
        // Ending the hold frees the slot although the optional still contains the hold object.
        hold->end();
        EXPECT_FALSE(slot.isHeld());
        {
            std::optional<CaptureHold> next = slot.take();
            ASSERT_TRUE(next.has_value());
            // Moving out of the optional's value leaves the optional engaged, so the reset below
            // really destroys a moved-from hold.
            CaptureHold moved = std::move(*next);
            next.reset(); // the moved-from hold gives back nothing
            EXPECT_TRUE(slot.isHeld());
        }
        // The slot was freed by the destructor of the moved-to hold at the closing brace, without
        // a call to end().
        EXPECT_FALSE(slot.isHeld());
        outliving = slot.take();
    }
    outliving.reset(); // after its slot went: nothing to touch
}

} // namespace
} // namespace kp
