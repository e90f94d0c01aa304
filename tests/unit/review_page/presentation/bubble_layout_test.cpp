/*
 * Pins the functions that place the bubbles, the stars and the popup of the sky. layoutBubbles
 * takes tasks with a level for each, or tasks and a clock from which the levels are worked out,
 * and returns specs with position, diameter and float period. The layout is repeatable: the same
 * input gives the same picture, so exact coordinates can be expected. A change to its constants,
 * its sequence or the way bubbles are pushed apart will therefore show up as changed numbers here.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "app/features/review_page/presentation/bubble_layout.h"

namespace bw {
namespace {

// The tasks are called t0, t1 and so on and have no due time, so their levels have to be passed
// separately.
QList<ReviewTaskVO> tasksNamed(int count)
{
    QList<ReviewTaskVO> tasks;
    for (int i = 0; i < count; ++i) {
        ReviewTaskVO task;
        task.id = QStringLiteral("t%1").arg(i);
        tasks.append(task);
    }
    return tasks;
}

// left and top belong to a box that is 5 pixels wider than the bubble on each side. A bubble of
// 180 at left 610.29 thus has its centre at 610.29 + 90 + 5 = 705.29.
QPointF centreOf(const BubbleSpec& spec)
{
    return {spec.left + spec.diameter / 2 + 5, spec.top + spec.diameter / 2 + 5};
}

TEST(BubbleLayout, OneDueTaskLandsWhereTheSequencePutsIt)
{
    const QList<BubbleSpec> specs = layoutBubbles(tasksNamed(1), {0}, QSizeF(1280, 820));
    ASSERT_EQ(specs.size(), 1);
    EXPECT_NEAR(specs[0].left, 610.29, 0.01);
    EXPECT_NEAR(specs[0].top, 175.59, 0.01);
    EXPECT_DOUBLE_EQ(specs[0].diameter, 180);
    EXPECT_EQ(specs[0].floatPeriodMs, 3981);
    EXPECT_DOUBLE_EQ(specs[0].contentScale, 1.0);
    EXPECT_EQ(specs[0].floatDy, 10);
    EXPECT_EQ(specs[0].floatDx, 8);
}

TEST(BubbleLayout, SixTasksOfThreeLevelsArePushedApartInTheirBands)
{
    const QList<BubbleSpec> specs = layoutBubbles(tasksNamed(6), {0, 0, 0, 1, 1, 2}, QSizeF(1280, 820));
    ASSERT_EQ(specs.size(), 6);
    // The diameter depends on the place within the level, not in the whole list: each level starts
    // again at its largest, here 180, 78 and 40.
    const double diameters[] = {180, 170, 160, 78, 72.67, 40};
    const QPointF centres[] = {{187.37, 287.69}, {736.93, 276.31}, {404.18, 291.13},
                               {825.15, 462.96}, {638.29, 480.09}, {848.77, 681.31}};
    const int periods[] = {3981, 4122, 3231, 5488, 5886, 9013};
    // Specs come back in the order of the tasks, so one index serves all the tables.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(specs[i].diameter, diameters[i], 0.01);
        EXPECT_NEAR(centreOf(specs[i]).x(), centres[i].x(), 0.01);
        EXPECT_NEAR(centreOf(specs[i]).y(), centres[i].y(), 0.01);
        EXPECT_EQ(specs[i].floatPeriodMs, periods[i]);
        EXPECT_EQ(specs[i].task.id, QStringLiteral("t%1").arg(i));
    }
}

TEST(BubbleLayout, ALowSkyCapsDiametersAndCentresTheThinBand)
{
    const QList<BubbleSpec> specs = layoutBubbles(tasksNamed(2), {0, 0}, QSizeF(1280, 300));
    ASSERT_EQ(specs.size(), 2);
    // A sky 300 high leaves so thin a band that the usual 180 is capped at 34. Both centres then
    // lie on one line and differ only in x.
    EXPECT_NEAR(specs[0].diameter, 34, 1e-9);
    EXPECT_NEAR(centreOf(specs[0]).y(), 155.5, 1e-9);
    EXPECT_NEAR(centreOf(specs[1]).y(), 155.5, 1e-9);
    EXPECT_NEAR(centreOf(specs[0]).x(), 170.88, 0.01);
    EXPECT_NEAR(centreOf(specs[1]).x(), 327.65, 0.01);
}

TEST(BubbleLayout, ScaleStepsAtItsWidths)
{
    // Each step includes its lower bound: 699 still gives 0.58, 700 already 0.78.
    const std::pair<double, double> cases[] = {{699, 0.58}, {700, 0.78}, {999, 0.78},
                                               {1000, 0.9}, {1279, 0.9}, {1280, 1.0}};
    for (const auto& [width, scale] : cases)
        EXPECT_DOUBLE_EQ(bubbleScale(width), scale) << width;
}

TEST(BubbleLayout, DiametersCycleEveryFourTasks)
{
    const QList<BubbleSpec> specs = layoutBubbles(tasksNamed(5), {1, 1, 1, 1, 1}, QSizeF(1280, 820));
    ASSERT_EQ(specs.size(), 5);
    // Four even steps lead from 78 down to 62, about 5.33 apart, and the fifth task starts again
    // at 78.
    const double expected[] = {78, 72.67, 67.33, 62, 78};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(specs[i].diameter, expected[i], 0.01) << i;
}

TEST(BubbleLayout, CrowdedBandShrinksButNoRadiusBelowTen)
{
    // The parentheses matter: they make 200 copies of level 2, where braces would make a list of
    // two numbers.
    QList<int> levels(200, 2);
    const QList<BubbleSpec> specs = layoutBubbles(tasksNamed(200), levels, QSizeF(400, 600));
    ASSERT_EQ(specs.size(), 200);
    // 32 x 0.58 would be 18.56: the floor of radius 10 wins over the cap.
    for (const BubbleSpec& spec : specs)
        EXPECT_DOUBLE_EQ(spec.diameter, 20);
}

TEST(BubbleLayout, SameInputGivesSamePictureAndOrderMatters)
{
    const QList<ReviewTaskVO> tasks = tasksNamed(6);
    const QList<int> levels{0, 1, 2, 0, 1, 2};
    const QList<BubbleSpec> first = layoutBubbles(tasks, levels, QSizeF(1100, 700));
    EXPECT_EQ(first, layoutBubbles(tasks, levels, QSizeF(1100, 700)));
    // Tasks and levels are reversed together, so each task keeps its level and only its place in
    // the list changes.
    QList<ReviewTaskVO> reversed(tasks.rbegin(), tasks.rend());
    QList<int> reversedLevels(levels.rbegin(), levels.rend());
    const QList<BubbleSpec> other = layoutBubbles(reversed, reversedLevels, QSizeF(1100, 700));
    ASSERT_EQ(other.size(), first.size());
    // Looks tasks up by id, as t0 has a different index in each layout. If t0 were missing from
    // both, both calls would give the origin and the comparison below would fail.
    const auto centreOfTask = [](const QList<BubbleSpec>& specs, const QString& id) {
        for (const BubbleSpec& spec : specs) {
            if (spec.task.id == id)
                return centreOf(spec);
        }
        return QPointF();
    };
    EXPECT_NE(centreOfTask(first, QStringLiteral("t0")), centreOfTask(other, QStringLiteral("t0")));
}

TEST(BubbleLayout, NothingForEmptyListOrSkyAndUnscheduledTasksGetNoBubble)
{
    EXPECT_TRUE(layoutBubbles({}, {}, QSizeF(1280, 820)).isEmpty());
    EXPECT_TRUE(layoutBubbles(tasksNamed(1), {0}, QSizeF(0, 820)).isEmpty());
    EXPECT_TRUE(layoutBubbles(tasksNamed(1), {0}, QSizeF(1280, -1)).isEmpty());
    // Level -1 stands for no bubble, which leaves only the middle task.
    EXPECT_EQ(layoutBubbles(tasksNamed(3), {-1, 1, -1}, QSizeF(1280, 820)).size(), 1);
}

TEST(BubbleLayout, LevelsComeFromTheDeviceClock)
{
    const QDateTime now(QDate(2026, 3, 7), QTime(10, 0)); // device-local
    QList<ReviewTaskVO> tasks = tasksNamed(4);
    tasks[0].nextReviewTime = now.addYears(-3).toMSecsSinceEpoch(); // overdue by years
    tasks[1].nextReviewTime = now.addSecs(3600).toMSecsSinceEpoch();
    tasks[2].nextReviewTime = now.addDays(2).toMSecsSinceEpoch();
    tasks[3].nextReviewTime = now.addYears(40).toMSecsSinceEpoch(); // far ahead
    const QList<BubbleSpec> specs = layoutBubbles(tasks, QSizeF(1280, 820), now);
    // The task 40 years ahead is dropped, while one overdue by years stays at level 0: only the
    // future has a limit.
    ASSERT_EQ(specs.size(), 3);
    EXPECT_EQ(specs[0].level, 0);
    EXPECT_EQ(specs[1].level, 1);
    EXPECT_EQ(specs[2].level, 2);
    for (const BubbleSpec& spec : specs) {
        // Each level has its own base period with up to 2000 ms added, so level 0 floats for 3000
        // to 5000 ms and level 2 for 8000 to 10000 ms.
        const int base = spec.level == 0 ? 3000 : spec.level == 1 ? 5000 : 8000;
        EXPECT_GE(spec.floatPeriodMs, base);
        EXPECT_LE(spec.floatPeriodMs, base + 2000);
    }
}

TEST(SkyStars, CountAndPlacementFollowTheSize)
{
    const QList<SkyStar> stars = skyStars(QSizeF(1280, 720));
    ASSERT_EQ(stars.size(), 102);
    EXPECT_EQ(stars, skyStars(QSizeF(1280, 720)));
    for (int i = 0; i < stars.size(); ++i) {
        // Stars keep to the upper four fifths of the sky. Their opacity repeats every five stars,
        // from 0.30 to 0.78.
        EXPECT_LT(stars[i].centre.y(), 720 * 0.8);
        EXPECT_DOUBLE_EQ(stars[i].radius, i % 7 == 0 ? 1.5 : 0.9);
        EXPECT_NEAR(stars[i].opacity, 0.30 + 0.12 * (i % 5), 1e-12);
    }
    // s = (3 * 9301 + 49297) mod 233280 = 77200 for the first star's x.
    EXPECT_NEAR(stars[0].centre.x(), 77200.0 / 233280 * 1280, 1e-9);
    EXPECT_TRUE(skyStars(QSizeF(0, 0)).isEmpty());
}

TEST(BubblePopup, StaysEightPixelsInsideTheSky)
{
    BubbleSpec spec;
    spec.diameter = 100;
    struct Case
    {
        // left and top place the bubble, w and h size the sky, x and y are the expected corner of
        // the popup.
        double left, top, w, h, x, y;
    };
    // The first popup is centred under its bubble: 500 + 50 - 128 = 422 across, and 200 + 100 + 10
    // = 310 down. The third would run out of the sky and is held 8 pixels inside the right and
    // bottom edges. In the last the sky is too small for both margins, and the left and top ones
    // win.
    const Case cases[] = {
        {500, 200, 1280, 820, 500 + 50 - 128, 310}, // under the bubble, centred
        {-50, 200, 1280, 820, 8, 310},              // near the left edge
        {1200, 700, 1280, 820, 1280 - 264, 820 - 220},
        {100, 100, 200, 150, 8, 8}, // smaller than its margins
    };
    for (const Case& c : cases) {
        spec.left = c.left;
        spec.top = c.top;
        const QPointF at = bubblePopupPosition(spec, QSizeF(c.w, c.h));
        EXPECT_DOUBLE_EQ(at.x(), c.x) << c.left;
        EXPECT_DOUBLE_EQ(at.y(), c.y) << c.top;
    }
}

} // namespace
} // namespace bw
