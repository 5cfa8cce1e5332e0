/*
 * Checks the annotation list that fixes drawing order: ascending z, then identifier text where z
 * is equal. Changes of order work through z: append and bringToFront go one above the last value,
 * sendToBack goes one below the first, and update moves the annotation to where its new z belongs.
 * Hit testing favours the annotation drawn last. Comparing identifiers and z values in list order
 * shows both position and number.
 */
#include "KPAnnotations/OrderedAnnotations.h"
#include "SampleAnnotations.h"

#include <gtest/gtest.h>

#include <limits>

namespace kp {
namespace {

using test::annotation;
using test::idStartingWith;

const AnyAnnotationBody box = RectangleBody(ImageRect(0, 0, 10, 10), 0);

// Reads z in list order without sorting, so a wrong order shows up as well as a wrong value.
std::vector<double> zs(const OrderedAnnotations& list) {
    std::vector<double> values;
    for (const Annotation& a : list.all())
        values.push_back(a.z.value);
    return values;
}

std::vector<AnnotationID> ids(const OrderedAnnotations& list) {
    std::vector<AnnotationID> values;
    for (const Annotation& a : list.all())
        values.push_back(a.id);
    return values;
}

TEST(OrderedAnnotations, DrawingOrderIsZThenIdentifierText) {
    const AnnotationID a = idStartingWith('A'), zero = idStartingWith('0'), nine = idStartingWith('9');
    struct Case {
        const char* name;
        std::vector<Annotation> input;
        std::vector<AnnotationID> expected;
    } cases[] = {
        {"by z",
         {annotation(a, 3, box), annotation(zero, 1, box), annotation(nine, 2, box)},
         {zero, nine, a}},
        {"equal z: digit 0 before letter A", {annotation(a, 1, box), annotation(zero, 1, box)}, {zero, a}},
        {"equal z: 9 before A",
         {annotation(a, 5, box), annotation(nine, 5, box), annotation(zero, 6, box)},
         {nine, a, zero}},
        {"negative z first", {annotation(a, 0, box), annotation(nine, -1, box)}, {nine, a}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(OrderedAnnotations(c.input)), c.expected) << c.name;

    // The same identifier twice keeps the given order: the sort is stable.
    const Annotation first = annotation(a, 1, box), second = annotation(a, 1, LineBody({0, 0}, {1, 1}));
    // The two differ only in their bodies, so whole annotations are compared to see which came
    // first.
    EXPECT_EQ(OrderedAnnotations({first, second}).all(), (std::vector{first, second}));
    EXPECT_EQ(OrderedAnnotations({second, first}).all(), (std::vector{second, first}));
}

TEST(OrderedAnnotations, AppendAssignsZAboveTheLast) {
    OrderedAnnotations list;
    EXPECT_TRUE(list.isEmpty());
    // The z passed in is ignored: an empty list gives 1 instead of 40, and after 7.5 comes 8.5
    // instead of -100.
    list.append(annotation(idStartingWith('1'), 40, box));
    EXPECT_EQ(zs(list), (std::vector{1.0}));
    OrderedAnnotations fractional({annotation(idStartingWith('1'), 7.5, box)});
    fractional.append(annotation(idStartingWith('2'), -100, box));
    EXPECT_EQ(zs(fractional), (std::vector{7.5, 8.5}));
    EXPECT_EQ(fractional.count(), 2u);
}

TEST(OrderedAnnotations, UpdateRemoveAndLookUp) {
    const AnnotationID a = idStartingWith('A'), b = idStartingWith('B');
    OrderedAnnotations list({annotation(a, 1, box), annotation(b, 2, box)});
    const OrderedAnnotations before = list;

    list.update(annotation(idStartingWith('C'), 0, box));
    EXPECT_EQ(list, before); // unknown identifier: nothing changes, nothing is added

    // Raising z from 1 to 3 moves it past the one at 2, so update must restore the order as well
    // as replace the body.
    list.update(annotation(a, 3, LineBody({0, 0}, {5, 5})));
    EXPECT_EQ(ids(list), (std::vector{b, a}));
    EXPECT_EQ(list[a]->kind(), AnnotationKind::line);
    EXPECT_EQ(list[idStartingWith('C')], std::nullopt);

    // The list holds one identifier twice. A single remove must take out both copies, and an
    // unknown identifier must leave the count at 3.
    OrderedAnnotations twice = OrderedAnnotations::inStoredOrder(
        {annotation(a, 1, box), annotation(b, 2, box), annotation(a, 3, box)});
    twice.remove(idStartingWith('F'));
    EXPECT_EQ(twice.count(), 3u);
    twice.remove(a);
    EXPECT_EQ(ids(twice), (std::vector{b}));
}

TEST(OrderedAnnotations, FrontAndBack) {
    const AnnotationID a = idStartingWith('A'), b = idStartingWith('B'), c = idStartingWith('C');
    // To the front means the last z plus 1, as in 2.5 + 1 = 3.5, but nothing happens if the target
    // already has the highest z, even a shared one. To the back has no such exception: it takes
    // the first z less 1, so the first annotation itself goes from 1 to 0. The others keep their
    // z.
    struct Case {
        const char* name;
        std::vector<Annotation> input;
        bool toFront;
        AnnotationID target;
        std::vector<AnnotationID> order;
        std::vector<double> z;
    } cases[] = {
        {"front of the last changes nothing",
         {annotation(a, 1, box), annotation(b, 2, box)},
         true,
         b,
         {a, b},
         {1, 2}},
        {"front when sharing the last z changes nothing",
         {annotation(a, 2, box), annotation(b, 2, box)},
         true,
         a,
         {a, b},
         {2, 2}},
        {"front",
         {annotation(a, 1, box), annotation(b, 2, box), annotation(c, 2.5, box)},
         true,
         a,
         {b, c, a},
         {2, 2.5, 3.5}},
        {"back of the first still lowers it",
         {annotation(a, 1, box), annotation(b, 2, box)},
         false,
         a,
         {a, b},
         {0, 2}},
        {"back", {annotation(a, 1, box), annotation(b, 2, box)}, false, b, {b, a}, {0, 1}},
        {"an absent identifier", {annotation(a, 1, box)}, false, c, {a}, {1}},
    };
    // Inside this loop c is the table row and hides the identifier c declared above.
    for (const Case& c : cases) {
        OrderedAnnotations list(c.input);
        c.toFront ? list.bringToFront(c.target) : list.sendToBack(c.target);
        EXPECT_EQ(ids(list), c.order) << c.name;
        EXPECT_EQ(zs(list), c.z) << c.name;
    }
    // An empty list has no first or last z to start from, so both calls must leave it alone.
    OrderedAnnotations empty;
    empty.bringToFront(a);
    empty.sendToBack(a);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(OrderedAnnotations, TopmostHitWins) {
    // The list below is given the higher annotation first, so the result rests on sorting by z and
    // not on input order.
    const AnnotationID low = idStartingWith('1'), high = idStartingWith('2');
    // The lower one's handle sits where the upper one's body is: the upper body still wins.
    const OrderedAnnotations list(
        {annotation(high, 2, RectangleBody(ImageRect(0, 0, 50, 50), 0), test::sampleStyle()),
         annotation(low, 1, ConcealBody(ImageRect(10, 10, 30, 30), ConcealMode::blur, 4))});
    struct Case {
        ImagePoint p;
        std::optional<AnnotationID> who;
        std::optional<HitResult> what;
    } cases[] = {
        {{10, 10}, high, HitResult::body()}, // rectangle is translucent-filled: its inside hits
        {{60, 60}, std::nullopt, std::nullopt},
        {{0, 0}, high, HitResult::handle(HandleRole::corner(HandleRole::Corner::topLeft))},
    };
    for (const Case& c : cases) {
        const auto hit = list.hitTest(c.p, 2);
        // Both sides must agree on whether there is a hit before the optionals are dereferenced;
        // an expected miss stops at the next line.
        ASSERT_EQ(hit.has_value(), c.who.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->first.id, *c.who);
        EXPECT_EQ(hit->second, *c.what);
    }
    OrderedAnnotations reversed = list;
    reversed.bringToFront(low);
    // The lower one now has z 2 + 1 = 3. (20, 20) lies inside both bodies and away from their
    // corners, so order alone decides.
    EXPECT_EQ(reversed.hitTest({20, 20}, 2)->first.id, low);
}

TEST(OrderedAnnotations, SnapCandidatesRenormaliseAndCounters) {
    const AnnotationID a = idStartingWith('A'), b = idStartingWith('B');
    OrderedAnnotations list({annotation(a, 3, box), annotation(b, 8, box)});
    EXPECT_EQ(list.snapCandidates(std::nullopt).size(), 12u);
    const auto others = list.snapCandidates(a);
    ASSERT_EQ(others.size(), 6u);
    EXPECT_EQ(others[0].owner, b);

    // append gives z 8 + 1 = 9 at index 2, and update lowers that to 8.5, still last.
    // Renormalising then replaces 3, 8 and 8.5 with the positions 0, 1 and 2.
    list.append(annotation(idStartingWith('C'), 0, box));
    list.update(annotation(list.all()[2].id, 8.5, box));
    list.renormalise();
    EXPECT_EQ(zs(list), (std::vector<double>{0, 1, 2}));

    // Builds one counter per number, with distinct identifiers and rising z, plus a rectangle that
    // must not affect the result. Empty input therefore tests a list without counters, not an
    // empty list.
    const auto counters = [](std::vector<std::int64_t> numbers) {
        std::vector<Annotation> list;
        int serial = 0;
        for (const auto n : numbers) {
            ++serial;
            list.push_back(annotation(idStartingWith('1', serial), serial, CounterBody({0, 0}, n)));
        }
        list.push_back(annotation(idStartingWith('2'), 9, box));
        return OrderedAnnotations(list).nextCounterNumber();
    };
    // The next number is the largest plus one, not the last plus one. Without counters it is 1,
    // but that is no lower limit, as -4 gives -3.
    EXPECT_EQ(counters({1, 5, 3}), 6);
    EXPECT_EQ(counters({}), 1);
    EXPECT_EQ(counters({-4}), -3);
    // A decoded counter at the integer limit: the next number stays there instead of overflowing.
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(counters({limit}), limit);
}

} // namespace
} // namespace kp
