/*
 * Plays pointer gestures against a real document store and checks the annotations, the undo names
 * and the tool that result. A press starts drawing, moving or resizing depending on the tool and
 * on what lies under the pointer, drags update the annotation in the store as they arrive, and the
 * end or a cancel closes the gesture. The recurring rule is that a move or resize leaves one
 * history entry however many drags it had, and none if it changed nothing or was cancelled. The
 * optional snap engine is passed with each drag.
 */
#include "EditorFixtures.h"

#include "KPEditorUI/ToolController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kp;
using namespace kp::test;

namespace {

// How far from an annotation or a handle, in image pixels, a press may land and still count as a
// hit.
constexpr ImagePx tolerance = 2;
constexpr Qt::KeyboardModifiers none = Qt::NoModifier;

// The tools work on the store, so the store is declared first and outlives them.
struct Editor {
    DocumentStore store{solidImage(200, 200), false};
    ToolController tools{store};

    // A press, a drag through the points and a release, with the same modifiers throughout.
    void stroke(AnnotationKind kind, std::vector<ImagePoint> path, Qt::KeyboardModifiers modifiers = none) {
        // The tool is chosen before the press, since the press acts on whatever tool is current.
        tools.setTool(EditorTool::draw(kind));
        // The path must not be empty. A failed assertion leaves only this helper, not the test
        // that called it.
        ASSERT_TRUE(tools.begin(path.front(), tolerance, modifiers));
        for (std::size_t i = 1; i < path.size(); ++i)
            tools.drag(path[i], modifiers);
        // With a single point in the path no drag happens, which makes the stroke a click.
        tools.end();
    }

    // Adds a rectangle with the store's own operation, deselected, and returns its identifier.
    AnnotationID addBox(const ImageRect& rect) {
        store.add(RectangleBody(rect, 0), plainStyle());
        // Adding an annotation selects it, and that is how its identifier is found; the selection
        // is then cleared so that it cannot influence the test.
        const AnnotationID id = store.selectedAnnotation()->id;
        store.select(std::nullopt);
        return id;
    }

    // The identifier must belong to an annotation that is still in the store, as the result of the
    // lookup is dereferenced unchecked.
    [[nodiscard]] ImageRect rectOf(const AnnotationID& id) const { return store.annotations()[id]->bounds(); }
    // New annotations are appended, so the last one is the most recently drawn.
    [[nodiscard]] std::optional<AnyAnnotationBody> lastBody() const {
        if (store.annotations().isEmpty()) return std::nullopt;
        return store.annotations().all().back().body;
    }
};

} // namespace

TEST(ToolController, StartsWithTheSelectionToolAndTheRedStyle) {
    Editor editor;
    EXPECT_EQ(editor.tools.tool(), EditorTool::select());
    EXPECT_TRUE(editor.tools.gesture().isNone());
    const AnnotationStyle expected{
        RGBAColor{0.93, 0.21, 0.20, 1}, 4.0, StrokeDash::solid, FillMode::none, 28.0, 1.0};
    EXPECT_EQ(editor.tools.style(), expected);
}

TEST(ToolController, EachCreationLeavesItsEntriesAndKeepsOrDropsTheShape) {
    const auto select = EditorTool::select();
    struct Case {
        const char* what;
        AnnotationKind kind;
        std::vector<ImagePoint> path;
        Qt::KeyboardModifiers modifiers;
        // The complete undo list, oldest first. A shape too small to keep is deleted by an entry
        // of its own, so its Add stays in the history, followed by Delete.
        QStringList names;
        // One long side is enough to be kept: 40 by 1 stays, while 2 by 2 goes. Text and counters
        // need no size at all and stay after a mere click.
        bool kept;
        // Text and counter return to the selection tool after one placement; the other kinds
        // tested keep their tool, so several can be drawn in a row.
        EditorTool toolAfter;
    } cases[] = {
        {"a click with the rectangle tool",
         AnnotationKind::rectangle,
         {{50, 50}},
         none,
         {"Add Rectangle", "Delete"},
         false,
         EditorTool::draw(AnnotationKind::rectangle)},
        {"a rectangle drawn",
         AnnotationKind::rectangle,
         {{50, 50}, {70, 60}, {90, 80}},
         none,
         {"Add Rectangle"},
         true,
         EditorTool::draw(AnnotationKind::rectangle)},
        {"a box 40 wide and 1 high",
         AnnotationKind::rectangle,
         {{10, 10}, {50, 11}},
         none,
         {"Add Rectangle"},
         true,
         EditorTool::draw(AnnotationKind::rectangle)},
        {"a line 200 long and 1 high",
         AnnotationKind::line,
         {{0, 50}, {200, 51}},
         none,
         {"Add Line"},
         true,
         EditorTool::draw(AnnotationKind::line)},
        {"a horizontal arrow drawn with Shift",
         AnnotationKind::arrow,
         {{10, 50}, {60, 52}},
         Qt::ShiftModifier,
         {"Add Arrow"},
         true,
         EditorTool::draw(AnnotationKind::arrow)},
        {"a squiggle inside 2 by 2 pixels",
         AnnotationKind::freehand,
         {{50, 50}, {51, 51}, {52, 50}, {51, 52}},
         none,
         {"Add Freehand", "Delete"},
         false,
         EditorTool::draw(AnnotationKind::freehand)},
        {"a 2 by 2 blur",
         AnnotationKind::conceal,
         {{50, 50}, {52, 52}},
         none,
         {"Add Blur", "Delete"},
         false,
         EditorTool::draw(AnnotationKind::conceal)},
        {"a click with the text tool", AnnotationKind::text, {{30, 30}}, none, {"Add Text"}, true, select},
        {"a click with the counter tool",
         AnnotationKind::counter,
         {{30, 30}},
         none,
         {"Add Counter"},
         true,
         select},
        {"a drag with the counter tool",
         AnnotationKind::counter,
         {{30, 30}, {90, 90}},
         none,
         {"Add Counter"},
         true,
         select},
    };
    for (const Case& c : cases) {
        Editor editor;
        editor.stroke(c.kind, c.path, c.modifiers);
        EXPECT_EQ(undoNames(editor.store), c.names) << c.what;
        EXPECT_EQ(editor.store.annotations().count(), c.kept ? 1u : 0u) << c.what;
        EXPECT_EQ(editor.tools.tool(), c.toolAfter) << c.what;
        EXPECT_TRUE(editor.tools.gesture().isNone()) << c.what;
        if (c.kept) {
            EXPECT_EQ(editor.store.annotations().all().front().style, ToolController::defaultStyle) << c.what;
        }
    }
}

TEST(ToolController, UndoThenRedoBringsBackTheShapeAsItWasDrawn) {
    struct Case {
        const char* what;
        AnnotationKind kind;
        std::vector<ImagePoint> path;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"a rectangle", AnnotationKind::rectangle, {{50, 50}, {70, 60}, {90, 80}}, none},
        {"a square drawn with Shift", AnnotationKind::oval, {{20, 20}, {60, 90}}, Qt::ShiftModifier},
        {"an arrow", AnnotationKind::arrow, {{10, 50}, {60, 52}, {120, 140}}, none},
        {"a stroke, thinned at its end",
         AnnotationKind::freehand,
         {{10, 10}, {40, 12}, {80, 60}, {81, 61}},
         none},
    };
    for (const Case& c : cases) {
        Editor editor;
        editor.stroke(c.kind, c.path, c.modifiers);
        ASSERT_EQ(editor.store.annotations().count(), 1u) << c.what;
        // A copy of the finished annotation, taken before the undo, to compare with what the redo
        // brings back.
        const Annotation drawn = editor.store.annotations().all().front();
        editor.store.undo();
        EXPECT_TRUE(editor.store.annotations().isEmpty()) << c.what;
        editor.store.redo();
        ASSERT_EQ(editor.store.annotations().count(), 1u) << c.what;
        EXPECT_EQ(editor.store.annotations().all().front(), drawn) << c.what;
        // The drags and the final thinning made no entries of their own, and the redo restores the
        // finished shape rather than the one at the press.
        EXPECT_EQ(undoNames(editor.store).size(), 1) << c.what;
    }
}

TEST(ToolController, NewAnnotationsOnAHigherScaleImageGetTheStyleInItsPixels) {
    for (const double scale : {1.0, 2.0, 3.0}) {
        DocumentStore store{solidImage(200, 200, Qt::white, scale), false};
        ToolController tools{store};
        for (const AnnotationKind kind : {AnnotationKind::rectangle, AnnotationKind::text}) {
            tools.setTool(EditorTool::draw(kind));
            ASSERT_TRUE(tools.begin({10, 10}, tolerance, none));
            tools.drag({90, 60}, none);
            tools.end();
            const AnnotationStyle drawn = store.annotations().all().back().style;
            // The controller's widths are multiplied by the image scale when an annotation is
            // made: a stroke of 4 becomes 8 at 2x, and a font of 28 becomes 84 at 3x. The colour
            // is unaffected.
            EXPECT_EQ(drawn.strokeWidth, 4.0 * scale) << scale;
            EXPECT_EQ(drawn.fontSize, 28.0 * scale) << scale;
            EXPECT_EQ(drawn.color, ToolController::defaultStyle.color);
        }
        // The controller's own style stays as it is.
        EXPECT_EQ(tools.style(), ToolController::defaultStyle);
    }
}

TEST(ToolController, APressInTheMiddleOfASmallBoxMovesItAndNearItsCornerResizesIt) {
    Editor editor;
    const AnnotationID a = editor.addBox(ImageRect(50, 50, 20, 20));
    // The canvas's tolerance at zoom 1: every point of this box is within a corner handle's reach.
    ASSERT_TRUE(editor.tools.begin({60, 60}, 9, none));
    // The press is at the exact centre of the box. If handles always came first, a box this small
    // could not be moved at all.
    ASSERT_TRUE(editor.tools.gesture().as<ToolController::Gesture::Moving>());
    editor.tools.drag({70, 65}, none);
    editor.tools.end();
    // The pointer went 10 right and 5 down, and the origin followed from (50, 50) to (60, 55).
    EXPECT_EQ(editor.rectOf(a), ImageRect(60, 55, 20, 20));

    // The box now starts at (60, 55), so this press is 2 right and 3 below its top left corner:
    // inside the body, but near enough for the handle to win.
    ASSERT_TRUE(editor.tools.begin({62, 58}, 9, none));
    const auto* resizing = editor.tools.gesture().as<ToolController::Gesture::Resizing>();
    ASSERT_TRUE(resizing);
    EXPECT_EQ(resizing->role, HandleRole::corner(HandleRole::Corner::topLeft));
    editor.tools.cancel();
}

TEST(ToolController, TheImageToolTakesThePressAndAddsNothing) {
    Editor editor;
    editor.tools.setTool(EditorTool::draw(AnnotationKind::imageOverlay));
    // The press counts as taken although no gesture begins, unlike a press on empty canvas with
    // the selection tool, which returns false.
    EXPECT_TRUE(editor.tools.begin({10, 10}, tolerance, none));
    EXPECT_TRUE(editor.tools.gesture().isNone());
    EXPECT_TRUE(editor.store.annotations().isEmpty());
    EXPECT_FALSE(editor.store.canUndo());
}

TEST(ToolController, BoxesFollowThePointerAndShiftMakesThemSquare) {
    struct Case {
        const char* what;
        AnnotationKind kind;
        // The press and the single drag point. The press stays a fixed corner or end, whichever
        // way the drag goes.
        ImagePoint from, to;
        Qt::KeyboardModifiers modifiers;
        // With Shift the longer side sets the square, and it grows towards the pointer. From (100,
        // 100) to (40, 130) the sides are 60 and 30, so the box spans x 40 to 100 and y 100 to
        // 160. The remaining arguments are the settings a newly drawn body of that kind starts
        // with.
        AnyAnnotationBody expected;
    } cases[] = {
        {"a rectangle dragged up and left",
         AnnotationKind::rectangle,
         {100, 100},
         {40, 130},
         none,
         RectangleBody(ImageRect(40, 100, 60, 30), 0)},
        {"the same with Shift",
         AnnotationKind::rectangle,
         {100, 100},
         {40, 130},
         Qt::ShiftModifier,
         RectangleBody(ImageRect(40, 100, 60, 60), 0)},
        {"an oval squared towards the top left",
         AnnotationKind::oval,
         {50, 50},
         {40, 20},
         Qt::ShiftModifier,
         OvalBody(ImageRect(20, 20, 30, 30))},
        {"a magnifier is square without Shift",
         AnnotationKind::magnifier,
         {0, 0},
         {50, 20},
         none,
         MagnifierBody(ImageRect(0, 0, 50, 50), 2.5, true)},
        {"a blur keeps its mode and strength",
         AnnotationKind::conceal,
         {10, 10},
         {30, 50},
         none,
         ConcealBody(ImageRect(10, 10, 20, 40), ConcealMode::pixelate, 12)},
        {"a spotlight squared",
         AnnotationKind::spotlight,
         {10, 10},
         {30, 50},
         Qt::ShiftModifier,
         SpotlightBody(ImageRect(10, 10, 40, 40), SpotlightBody::Shape::rectangle, 0.62)},
        {"a text is not shaped by the drag",
         AnnotationKind::text,
         {30, 40},
         {90, 90},
         none,
         TextBody(QString(), {30, 40}, std::nullopt, true)},
        {"a line ends at the pointer",
         AnnotationKind::line,
         {5, 5},
         {-20, 30},
         none,
         LineBody({5, 5}, {-20, 30})},
        {"a ruler measures in pixels",
         AnnotationKind::ruler,
         {5, 5},
         {25, 40},
         none,
         RulerBody({5, 5}, {25, 40}, RulerBody::Unit::pixels)},
    };
    for (const Case& c : cases) {
        Editor editor;
        editor.stroke(c.kind, {c.from, c.to}, c.modifiers);
        EXPECT_EQ(editor.lastBody(), c.expected) << c.what;
    }
}

TEST(ToolController, ShiftPutsTheEndOnTheNearestEighthAtThePointersDistance) {
    struct Case {
        AnnotationKind kind;
        ImagePoint to;
        // The direction is rounded to a multiple of 45 degrees and the length is kept. (10, 4)
        // points about 21.8 degrees off the axis, just under the halfway mark of 22.5, so the end
        // lies on the axis at the full distance of about 10.77, not at x = 10.
        ImagePoint end;
    } cases[] = {
        {AnnotationKind::arrow, {10, 4}, {std::hypot(10, 4), 0}},
        {AnnotationKind::arrow, {10, 10}, {10, 10}},
        {AnnotationKind::line, {-3, 10}, {0, std::hypot(3, 10)}},
        {AnnotationKind::ruler,
         {-10, -9},
         {-std::hypot(10, 9) / std::sqrt(2), -std::hypot(10, 9) / std::sqrt(2)}},
    };
    for (const Case& c : cases) {
        Editor editor;
        editor.stroke(c.kind, {{0, 0}, c.to}, Qt::ShiftModifier);
        const auto body = editor.lastBody();
        ASSERT_TRUE(body);
        // The visitor must compile for every kind of body, including those with no end point,
        // hence the check at compile time.
        const auto ends = std::visit(
            []<class B>(const B& b) -> std::pair<ImagePoint, ImagePoint> {
                if constexpr (requires { b.end; }) {
                    return {b.start, b.end};
                } else {
                    return {};
                }
            },
            body->value());
        EXPECT_EQ(ends.first, ImagePoint(0, 0));
        // The end comes from rounded floating-point arithmetic, so it is compared within a small
        // margin instead of exactly.
        EXPECT_NEAR(ends.second.x.value, c.end.x.value, 1e-9) << rawValue(c.kind);
        EXPECT_NEAR(ends.second.y.value, c.end.y.value, 1e-9) << rawValue(c.kind);
    }
}

TEST(ToolController, StrokesKeepEveryPointUntilTheEndAndAreThinnedThen) {
    // A zigzag 1.5 pixels high, chosen so that the pen and the marker thin it differently.
    const std::vector<ImagePoint> path{{0, 0}, {10, 1.5}, {20, 0}, {30, 1.5}, {40, 0}};
    Editor pen;
    pen.tools.setTool(EditorTool::draw(AnnotationKind::freehand));
    pen.tools.begin(path[0], tolerance, none);
    for (std::size_t i = 1; i < path.size(); ++i)
        pen.tools.drag(path[i], Qt::ShiftModifier);
    // Checked while the gesture is still open: all five points are there, so thinning has not
    // begun.
    EXPECT_EQ(pen.lastBody(), AnyAnnotationBody(FreehandBody(path))) << "Shift changes nothing";
    pen.tools.end();
    // The point (10, 1.5) lies 1.5 off the straight line between the ends and stays. From there to
    // (40, 0) the line passes at height 1 for x = 20 and 0.5 for x = 30, so the two dropped points
    // are only about 1 pixel off it.
    EXPECT_EQ(pen.lastBody(), AnyAnnotationBody(FreehandBody({{0, 0}, {10, 1.5}, {40, 0}})));

    // The marker is thinned more coarsely: its 1.5-pixel wobble goes.
    Editor marker;
    marker.stroke(AnnotationKind::highlighter, path);
    EXPECT_EQ(marker.lastBody(), AnyAnnotationBody(HighlighterBody({{0, 0}, {40, 0}})));
    // Thinning at the end belongs to the same entry as the drawing.
    EXPECT_EQ(undoNames(marker.store), QStringList{"Add Highlighter"});
}

TEST(ToolController, CountersAreNumberedOnFromTheLargest) {
    Editor editor;
    editor.store.add(CounterBody({10, 10}, 7), plainStyle());
    editor.store.add(CounterBody({20, 10}, 3), plainStyle());
    editor.stroke(AnnotationKind::counter, {{100, 100}});
    // The next number is one more than the largest, 7, and depends neither on the counter added
    // last, 3, nor on how many there are. Without counters it starts at 1.
    EXPECT_EQ(editor.lastBody(), AnyAnnotationBody(CounterBody({100, 100}, 8)));

    Editor empty;
    empty.stroke(AnnotationKind::counter, {{100, 100}});
    EXPECT_EQ(empty.lastBody(), AnyAnnotationBody(CounterBody({100, 100}, 1)));
}

TEST(ToolController, TheSelectionToolMovesByTheBodyAndResizesByAHandle) {
    Editor editor;
    const AnnotationID a = editor.addBox(ImageRect(10, 10, 40, 30));

    // A press on the body grabs it where it was pressed.
    ASSERT_TRUE(editor.tools.begin({30, 20}, tolerance, none));
    const auto* moving = editor.tools.gesture().as<ToolController::Gesture::Moving>();
    ASSERT_TRUE(moving);
    EXPECT_EQ(moving->id, a);
    // The offset is the press minus the origin: (30, 20) - (10, 10). Each drag subtracts it from
    // the pointer, so the box does not jump to the pointer: (60, 70) gives the origin (40, 60).
    EXPECT_EQ(moving->grabOffset, ImageVector(20, 10));
    EXPECT_EQ(editor.store.selectedAnnotation()->id, a);
    editor.tools.drag({60, 70}, none);
    EXPECT_EQ(editor.rectOf(a), ImageRect(40, 60, 40, 30));
    editor.tools.end();
    EXPECT_EQ(undoNames(editor.store), (QStringList{"Add Rectangle", "Move"}));

    // A click without movement only selects.
    editor.tools.begin({50, 70}, tolerance, none);
    editor.tools.end();
    // Without a drag nothing has changed, so the end adds no second Move.
    EXPECT_EQ(undoNames(editor.store), (QStringList{"Add Rectangle", "Move"}));

    // Near a corner, the handle wins over the body; Shift squares.
    ASSERT_TRUE(editor.tools.begin({80.5, 90.5}, tolerance, none));
    const auto* resizing = editor.tools.gesture().as<ToolController::Gesture::Resizing>();
    ASSERT_TRUE(resizing);
    // The press is half a pixel outside the corner at (80, 90), reached only through the
    // tolerance.
    EXPECT_EQ(resizing->role, HandleRole::corner(HandleRole::Corner::bottomRight));
    editor.tools.drag({100, 130}, none);
    // The corner goes exactly to the pointer, giving 100 - 40 = 60 by 130 - 60 = 70; the half
    // pixel by which the press missed it is not carried along.
    EXPECT_EQ(editor.rectOf(a), ImageRect(40, 60, 60, 70));
    editor.tools.drag({100, 130}, Qt::ShiftModifier);
    // Modifiers are read afresh on each drag, so Shift can be pressed in the middle of a gesture.
    // The longer side, 70, becomes both.
    EXPECT_EQ(editor.rectOf(a), ImageRect(40, 60, 70, 70));
    editor.tools.end();
    EXPECT_EQ(undoNames(editor.store), (QStringList{"Add Rectangle", "Move", "Resize"}));
}

TEST(ToolController, TheHandlesOfAnUnselectedAnnotationCount) {
    Editor editor;
    const AnnotationID a = editor.addBox(ImageRect(10, 10, 40, 30));
    const AnnotationID b = editor.addBox(ImageRect(100, 100, 20, 20));
    // The other box is selected, yet the press one pixel outside the first box's corner still
    // finds that corner's handle.
    editor.store.select(b);
    ASSERT_TRUE(editor.tools.begin({9, 9}, tolerance, none));
    const auto* resizing = editor.tools.gesture().as<ToolController::Gesture::Resizing>();
    ASSERT_TRUE(resizing);
    EXPECT_EQ(resizing->id, a);
    EXPECT_EQ(resizing->role, HandleRole::corner(HandleRole::Corner::topLeft));
}

TEST(ToolController, APressOnNothingDeselectsAndIsNotTaken) {
    Editor editor;
    const AnnotationID a = editor.addBox(ImageRect(10, 10, 40, 30));
    editor.store.select(a);
    // A press that hits nothing clears the selection, returns false and starts no gesture.
    EXPECT_FALSE(editor.tools.begin({150, 150}, tolerance, none));
    EXPECT_FALSE(editor.store.selectedAnnotation());
    EXPECT_TRUE(editor.tools.gesture().isNone());
}

TEST(ToolController, AnAltDragMovesACopyAndOneUndoTakesItAway) {
    Editor editor;
    const AnnotationID a = editor.addBox(ImageRect(10, 10, 40, 30));
    // The state with the original alone, which a single undo must bring back.
    const DocumentSnapshot before = editor.store.snapshot();

    ASSERT_TRUE(editor.tools.begin({30, 20}, tolerance, Qt::AltModifier));
    const auto* moving = editor.tools.gesture().as<ToolController::Gesture::Moving>();
    ASSERT_TRUE(moving);
    // Copied out of the gesture because the checks below still need it after the drag and the end.
    const AnnotationID copy = moving->id;
    EXPECT_NE(copy, a);
    EXPECT_EQ(moving->before, before) << "taken before the copy existed";
    // The copy is placed 16 pixels right and down of the original before any drag.
    EXPECT_EQ(editor.rectOf(copy), ImageRect(26, 26, 40, 30));
    // Measured from the copy's origin, not the original's: 30 - 26 = 4 and 20 - 26 = -6. The press
    // lies above the copy, so the offset is negative on y.
    EXPECT_EQ(moving->grabOffset, ImageVector(4, -6));

    editor.tools.drag({31, 21}, Qt::AltModifier);
    EXPECT_EQ(editor.rectOf(copy), ImageRect(27, 27, 40, 30)) << "the copy keeps its offset from the pointer";
    EXPECT_EQ(editor.rectOf(a), ImageRect(10, 10, 40, 30));
    editor.tools.end();
    EXPECT_EQ(undoNames(editor.store), (QStringList{"Add Rectangle", "Duplicate", "Move"}));

    // The list shows two entries, but the gesture kept the snapshot from before the duplication,
    // so undoing the Move removes the copy as well.
    editor.store.undo();
    EXPECT_EQ(editor.store.snapshot(), before);
}

TEST(ToolController, MovesSnapUnlessCtrlIsHeld) {
    Editor editor;
    editor.addBox(ImageRect(10, 10, 40, 30));
    const AnnotationID b = editor.addBox(ImageRect(100, 100, 20, 20));
    ASSERT_TRUE(editor.tools.begin({110, 110}, tolerance, none));
    // The threshold is 3. The box was pressed 10 pixels in on both axes, so a pointer at (61.5,
    // 80) asks for the origin (51.5, 70).
    SnapEngine snap(editor.store.annotations().snapCandidates(b), editor.store.raster().bounds(), 3);

    // B's left edge is asked for 1.5 from A's right edge at 50; nothing is near on y.
    editor.tools.drag({61.5, 80}, none, &snap);
    // The left edge is 1.5 from the line at 50 and snaps. On y the closest pair is the bottom edge
    // at 90 and the image centre at 100, 10 apart and out of reach.
    EXPECT_EQ(editor.rectOf(b).origin, ImagePoint(50, 70));
    EXPECT_EQ(snap.activeVertical(), ImagePx(50));
    EXPECT_FALSE(snap.activeHorizontal());

    editor.tools.drag({61.5, 80}, Qt::ControlModifier, &snap);
    // With Ctrl the engine is passed over and the box goes exactly where the pointer asks.
    EXPECT_EQ(editor.rectOf(b).origin, ImagePoint(51.5, 70));
    EXPECT_EQ(snap.activeVertical(), ImagePx(50)) << "lines not consulted keep their last values";

    editor.tools.drag({61, 80}, none, &snap);
    // The pointer asks for 51 and gets 50 again. Each position is worked out from the pointer and
    // the grab offset, so earlier snaps do not add up.
    EXPECT_EQ(editor.rectOf(b).origin, ImagePoint(50, 70));
    EXPECT_EQ(editor.rectOf(b).size, ImageSize(20, 20));
    editor.tools.end();
}

TEST(ToolController, CreationsAndResizesNeverSnap) {
    Editor editor;
    const AnnotationID a = editor.addBox(ImageRect(10, 10, 40, 30));
    SnapEngine snap({}, editor.store.raster().bounds(), 5);
    editor.tools.begin({50, 40}, tolerance, none);
    // The dragged corner comes within 2 pixels of the image's centre lines at 100, well inside the
    // threshold of 5. A snapped corner would make the box 90 wide instead of 88.
    editor.tools.drag({98, 98}, none, &snap);
    EXPECT_EQ(editor.rectOf(a), ImageRect(10, 10, 88, 88));
    // No active line means the engine was not even consulted.
    EXPECT_FALSE(snap.activeVertical());
    editor.tools.end();
}

TEST(ToolController, CancelInTheMiddleOfEachGestureLeavesTheHistoryTrue) {
    struct Case {
        const char* what;
        EditorTool tool;
        ImagePoint press;
        Qt::KeyboardModifiers modifiers;
        // A drawn shape is already in the history when it is cancelled, so it is removed by a
        // Delete entry. Cancelled moves and resizes leave no trace, and neither does a copy, whose
        // Duplicate entry goes too.
        QStringList namesAfterCancel;
    } cases[] = {
        {"drawing",
         EditorTool::draw(AnnotationKind::oval),
         {120, 120},
         none,
         {"Add Rectangle", "Add Oval", "Delete"}},
        {"moving", EditorTool::select(), {30, 20}, none, {"Add Rectangle"}},
        {"resizing", EditorTool::select(), {50, 40}, none, {"Add Rectangle"}},
        {"moving a copy", EditorTool::select(), {30, 20}, Qt::AltModifier, {"Add Rectangle"}},
    };
    for (const Case& c : cases) {
        Editor editor;
        const AnnotationID a = editor.addBox(ImageRect(10, 10, 40, 30));
        const DocumentSnapshot before = editor.store.snapshot();
        int gestureSignals = 0;
        QObject::connect(&editor.tools, &ToolController::gestureChanged, [&] { ++gestureSignals; });

        editor.tools.setTool(c.tool);
        ASSERT_TRUE(editor.tools.begin(c.press, tolerance, c.modifiers)) << c.what;
        editor.tools.drag({150, 170}, c.modifiers);
        editor.tools.drag({160, 180}, c.modifiers);
        // Taken before the cancel ends the gesture. In the Alt case this is the copy, not the box
        // that was pressed.
        const auto underGesture = editor.tools.gesture().annotation();
        ASSERT_TRUE(underGesture) << c.what;
        EXPECT_NE(editor.store.snapshot(), before) << c.what;
        editor.tools.cancel();

        EXPECT_TRUE(editor.tools.gesture().isNone()) << c.what;
        // One signal for the press and one for the cancel; the two drags in between send none.
        EXPECT_EQ(gestureSignals, 2) << c.what;
        // For the selection tool the box is selected now but was not when the snapshot was taken,
        // so this equality does not depend on the selection.
        EXPECT_EQ(editor.store.snapshot(), before) << c.what;
        if (c.tool.isSelect()) {
            // In the Alt case the selection has to return from the removed copy to the original.
            EXPECT_EQ(editor.store.selectedAnnotation()->id, a)
                << c.what << ": the pressed annotation stays selected";
            // The cancelled change must not come back through redo either.
            EXPECT_FALSE(editor.store.canRedo()) << c.what;
        }
        EXPECT_EQ(undoNames(editor.store), c.namesAfterCancel) << c.what;

        // Undo and redo step through the history as it reads.
        editor.store.undo();
        // With the selection tool the only entry left is the adding of the box, so undo empties
        // the document. After a cancelled drawing the last entry is the Delete, so undo brings the
        // oval back.
        if (c.tool.isSelect()) {
            EXPECT_TRUE(editor.store.annotations().isEmpty()) << c.what;
        } else {
            EXPECT_TRUE(editor.store.annotations()[*underGesture]) << c.what << ": the deletion is undone";
        }
        editor.store.redo();
        // Redo repeats whichever entry was just undone, and in all four cases that leads back to
        // the box alone.
        EXPECT_EQ(editor.store.snapshot(), before) << c.what;
        EXPECT_EQ(editor.rectOf(a), ImageRect(10, 10, 40, 30)) << c.what;
    }
}

TEST(ToolController, ToolChangesAreSignalledOnce) {
    Editor editor;
    int changes = 0;
    QObject::connect(&editor.tools, &ToolController::toolChanged, [&] { ++changes; });
    editor.tools.setTool(EditorTool::draw(AnnotationKind::counter));
    // Choosing the current tool again is no change and sends no signal.
    editor.tools.setTool(EditorTool::draw(AnnotationKind::counter));
    EXPECT_EQ(changes, 1);
    editor.tools.begin({10, 10}, tolerance, none);
    // The counter is complete at the press, so the tool goes back to selection there and then,
    // without waiting for the end of the gesture.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(editor.tools.tool(), EditorTool::select());
}
