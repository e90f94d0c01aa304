/*
 * Checks the grading functions by themselves: a task, a plan and fixed times go in, and a changed
 * task comes out, on the FSRS-7 path together with an optional log entry. No database is involved,
 * so expected values follow from the arguments. The three paths treat a grade differently: FSRS-7
 * maps it to a rating, SM-19 stores it as given, and fixed stages ignore it. The tests start from
 * fsrs7Task and change the fields that decide which branch is taken.
 */
#include "app/features/review/domain/review_grading.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/core/time_units.h"
#include "tests/support/qt_printers.h"
#include "tests/support/review/fsrs7_counter_cases.h"

using namespace Qt::StringLiterals;
using bw::Fsrs7Weights;
using bw::ReviewPlan;
using bw::ReviewTask;
namespace grading = bw::review_grading;

namespace {

using bw::platform::dayMs;
// The two moments lie about 29 days apart, so a due time counted from the wrong clock misses by
// weeks.
const QDateTime appNow(QDate(2025, 1, 31), QTime(15, 0));
const QDateTime systemNow(QDate(2025, 3, 1), QTime(10, 0));

// Has no last review time and leaves the counters at their defaults, so grading treats it as a
// first review. The SM-19 and fixed-stage tests override the algorithm type and memory where they
// need to.
ReviewTask fsrs7Task()
{
    ReviewTask task;
    task.id = u"t1"_s;
    task.planId = u"none"_s;
    task.folderId = u"n1"_s;
    task.stability = 1.0;
    task.difficulty = 5.0;
    return task;
}

ReviewPlan planOfType(const QString& type)
{
    ReviewPlan plan;
    plan.planType = type;
    return plan;
}

grading::Outcome gradeFsrs7(const ReviewTask& task, int grade, const std::optional<ReviewPlan>& plan = std::nullopt)
{
    return grading::gradeFsrs7(task, plan, grade, appNow, bw::fsrs7DefaultWeights, 0.9);
}

} // namespace

TEST(ReviewGrading, Fsrs7FirstReviewMapsGradesAndFloorsShortIntervals)
{
    // Default weights, retention 0.9: Again 3.83e-5, Hard 0.5975, Good 4.7777
    // and Easy 53.870 days before the per-rating minimum.
    struct Case
    {
        int grade;
        qint64 lastGrade;
        bool lapse;
        double days;
    };
    // Grades 0 and 1 are stored as 0 and count as a lapse, while 4 and above are stored as 5. The
    // raw Again interval of 3.83e-5 days is about 3.3 seconds, so the ten-minute minimum replaces
    // it.
    const Case cases[] = {
        {0, 0, true, 600.0 / 86400.0}, {1, 0, true, 600.0 / 86400.0}, {2, 2, false, 0.5975}, {3, 3, false, 4.7777},
        {4, 5, false, 53.870},         {5, 5, false, 53.870},         {7, 5, false, 53.870},
    };
    const qint64 t = appNow.toMSecsSinceEpoch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grade);
        const grading::Outcome out = gradeFsrs7(fsrs7Task(), c.grade);
        const ReviewTask& next = out.task;
        EXPECT_EQ(next.lastGrade, c.lastGrade);
        EXPECT_EQ(next.algorithmType, 1);
        EXPECT_EQ(next.reviewCount, 1);
        EXPECT_EQ(next.version, 2);
        EXPECT_EQ(next.lapseCount, c.lapse ? 1 : 0);
        EXPECT_EQ(next.lastReviewTime, t);
        EXPECT_EQ(next.updateTime, t);
        EXPECT_TRUE(next.stabilityFast.has_value());
        ASSERT_TRUE(next.nextReviewTime);
        // The tolerance of 0.0005 days is about 43 seconds, which is why the ten-minute minimum is
        // checked again to the millisecond.
        EXPECT_NEAR(static_cast<double>(*next.nextReviewTime - t) / dayMs, c.days, 0.0005);
        if (c.lapse) {
            EXPECT_EQ(*next.nextReviewTime - t, 600'000); // exactly ten minutes
        }
        ASSERT_TRUE(out.log);
        EXPECT_EQ(out.log->grade, c.grade); // the log keeps the grade as given
        EXPECT_FALSE(out.log->previousReviewTime);
        EXPECT_EQ(out.log->nextReviewTime, *next.nextReviewTime);
        EXPECT_EQ(out.log->reviewTime, t);
    }
}

TEST(ReviewGrading, Fsrs7CountersFollowTheRating)
{
    for (const bw::test::Fsrs7CounterCase& c : bw::test::fsrs7CounterCases) {
        SCOPED_TRACE(c.name);
        ReviewTask task = fsrs7Task();
        task.reviewCount = 3;
        task.lapseCount = 2;
        task.consecutiveSuccesses = c.streak;
        task.stability = 4.0;
        // A review two days back makes this a repeat review, and the log must carry that time as
        // the previous one although the task's own is overwritten. The deletion mark set next has
        // to be gone afterwards: grading brings a cancelled task back.
        task.lastReviewTime = appNow.toMSecsSinceEpoch() - 2 * dayMs;
        task.deleteTime = 5;
        const grading::Outcome out = gradeFsrs7(task, c.grade);
        EXPECT_EQ(out.task.consecutiveSuccesses, c.expectStreak);
        EXPECT_EQ(out.task.lapseCount, c.expectLapses);
        EXPECT_EQ(out.task.reviewCount, 4);
        EXPECT_FALSE(out.task.deleteTime);
        ASSERT_TRUE(out.log);
        EXPECT_EQ(out.log->previousReviewTime, task.lastReviewTime);
    }
}

TEST(ReviewGrading, OnlyAnFsrs7PlanOrNoPlanGetsAReviewLog)
{
    struct Case
    {
        const char* name;
        std::optional<ReviewPlan> plan;
        bool logged;
    };
    // The plan type decides about the log, not about the algorithm: even under an sm19 plan the
    // task comes out with type 1.
    const Case cases[] = {
        {"no plan", std::nullopt, true},
        {"fsrs7", planOfType(u"fsrs7"_s), true},
        {"sm19", planOfType(u"sm19"_s), false},
        {"fixed stages", planOfType(u"ebbinghaus"_s), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const grading::Outcome out = gradeFsrs7(fsrs7Task(), 3, c.plan);
        EXPECT_EQ(out.log.has_value(), c.logged);
        EXPECT_EQ(out.task.algorithmType, 1);
    }
}

TEST(ReviewGrading, Sm19FirstReviewCountsFromTheSystemClock)
{
    ReviewTask task = fsrs7Task();
    task.algorithmType = 0;
    task.stability = 3.0;
    task.difficulty = 0.3;
    // k = 4.0 and R = 0.9: first review, grade 4, stability 3.0 gives 6.60106
    // days, due 15,022,611 ms later on the system clock.
    const ReviewTask first = grading::gradeSm19(task, planOfType(u"sm19"_s), 4, appNow, systemNow, 4.0,
                                                grading::sm19DefaultInitialStability);
    // The new stability times -ln(0.9) / 4 gives about 0.17387 days, or 4 h 10 min. The due time
    // counts from systemNow, while lastReviewTime is taken from appNow.
    EXPECT_NEAR(first.stability, 6.60106, 1e-5);
    EXPECT_DOUBLE_EQ(first.difficulty, 0.3);
    EXPECT_EQ(first.algorithmType, 0);
    EXPECT_EQ(first.lastGrade, 4);
    EXPECT_EQ(first.consecutiveSuccesses, 1);
    EXPECT_EQ(first.reviewCount, 1);
    EXPECT_EQ(first.lastReviewTime, appNow.toMSecsSinceEpoch());
    ASSERT_TRUE(first.nextReviewTime);
    EXPECT_NEAR(static_cast<double>(*first.nextReviewTime - systemNow.toMSecsSinceEpoch()), 15'022'611.0, 2.0);
}

TEST(ReviewGrading, Sm19PersonalStabilityReplacesOnlyTheUntouchedDefault)
{
    const ReviewPlan plan = planOfType(u"sm19"_s);
    const auto firstStability = [&](double stored, qint64 reviews) {
        ReviewTask task = fsrs7Task();
        task.algorithmType = 0;
        task.difficulty = 0.3;
        task.stability = stored;
        task.reviewCount = reviews;
        return grading::gradeSm19(task, plan, 4, appNow, systemNow, 4.0, 7.0).stability;
    };
    // A task that already stores 7.0 gives the reference: once the personal value has replaced the
    // default, the result must be the same.
    const double fromSeven = firstStability(7.0, 0);
    struct Case
    {
        const char* name;
        double stored;
        qint64 reviews;
        bool swapped;
    };
    // The comparison with the default 3.0 has some tolerance, so 3.005 is replaced too, while 2.5
    // is kept as the task's own value.
    const Case cases[] = {
        {"default", 3.0, 0, true},
        {"near default", 3.005, 0, true},
        {"own", 2.5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.swapped)
            EXPECT_DOUBLE_EQ(firstStability(c.stored, c.reviews), fromSeven);
        else
            EXPECT_NE(firstStability(c.stored, c.reviews), fromSeven);
    }
    // A stored 3.0 is not enough by itself: after one review it is a result and no longer a
    // starting value, so it must not be replaced.
    ReviewTask reviewed = fsrs7Task();
    reviewed.stability = 3.0;
    reviewed.reviewCount = 1;
    EXPECT_FALSE(grading::takesPersonalStability(reviewed));
}

TEST(ReviewGrading, Sm19StreakAndGradeAsGiven)
{
    ReviewTask task = fsrs7Task();
    task.algorithmType = 0;
    task.difficulty = 0.3;
    task.consecutiveSuccesses = 4;
    task.reviewCount = 2;
    task.lapseCount = 1;
    task.lastReviewTime = appNow.toMSecsSinceEpoch() - dayMs;
    const ReviewPlan plan = planOfType(u"sm19"_s);
    // Grade 3 on a streak of 4 leaves the streak at 0 without counting as a lapse, since
    // lapseCount stays 1.
    const ReviewTask fifth = grading::gradeSm19(task, plan, 3, appNow, systemNow, 4.0, 3.0);
    EXPECT_EQ(fifth.consecutiveSuccesses, 0);
    EXPECT_EQ(fifth.lapseCount, 1);
    EXPECT_EQ(fifth.version, 2);
    // The FSRS-7 path stores a 7 as 5 and keeps the raw grade in its log. This path returns no
    // log, so the task itself carries the raw grade.
    const ReviewTask failed = grading::gradeSm19(fifth, plan, 7, appNow, systemNow, 4.0, 3.0);
    EXPECT_EQ(failed.lastGrade, 7); // confined by the scheduler, stored as given
}

TEST(ReviewGrading, FixedStagesMoveOnAndFinishAfterTheLast)
{
    ReviewPlan plan;
    plan.stages = {{1, u"day"_s}, {2, u"day"_s}, {4, u"day"_s}};
    ReviewTask task = fsrs7Task();
    task.algorithmType = 0;
    task.stability = 2.0;
    task.lastGrade = 3;
    task.consecutiveSuccesses = 2;
    const qint64 t = appNow.toMSecsSinceEpoch();

    struct Case
    {
        const char* name;
        qint64 stage;
        std::optional<ReviewPlan> plan;
        std::optional<qint64> due;
    };
    // The due time comes from the stage moved to, not from the one just finished: from stage 0 it
    // is the second entry, 2 days. Where no such stage or no plan exists, the stage number still
    // rises and the due time stays empty.
    const Case cases[] = {
        {"start", 0, plan, t + 2 * dayMs},
        {"last", 2, plan, std::nullopt},
        {"past the end", 5, plan, std::nullopt},
        {"no plan", 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        task.currentStage = c.stage;
        const ReviewTask next = grading::gradeFixedStages(task, c.plan, appNow);
        EXPECT_EQ(next.currentStage, c.stage + 1);
        EXPECT_EQ(next.nextReviewTime, c.due);
        EXPECT_EQ(next.lastGrade, 3); // the grade is not used here
        EXPECT_DOUBLE_EQ(next.stability, 2.0);
        EXPECT_EQ(next.algorithmType, 0);
        EXPECT_EQ(next.consecutiveSuccesses, 0);
        EXPECT_EQ(next.reviewCount, 1);
        EXPECT_EQ(next.lastReviewTime, t);
    }
}

TEST(ReviewGrading, StageTimesByUnit)
{
    const auto local = [](int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(2025, m, d), QTime(h, min)); };
    struct Case
    {
        int value;
        const char* unit;
        QDateTime due;
    };
    // Months land on local midnight, the other units keep the time of day. One month after 31
    // January would be 31 February, which runs over to 3 March in 2025; QDateTime::addMonths would
    // stop at 28 February instead. An unknown unit such as "fortnight" counts as days.
    const Case cases[] = {
        {1, "month", local(3, 3)},   {0, "month", local(1, 31)},        {1, "week", local(2, 7, 15)},
        {3, "day", local(2, 3, 15)}, {2, "hour", local(1, 31, 17)},     {5, "minute", local(1, 31, 15, 5)},
        {0, "day", appNow},          {1, "fortnight", local(2, 1, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + c.unit);
        ReviewPlan plan;
        // Stage 0 is only a filler, so index 1 holds the unit being tested, and 2 and -1 are the
        // nearest indexes outside the list.
        plan.stages = {{0, u"day"_s}, {c.value, QString::fromLatin1(c.unit)}};
        EXPECT_EQ(grading::stageDueTime(plan, 1, appNow), c.due.toMSecsSinceEpoch());
        EXPECT_FALSE(grading::stageDueTime(plan, 2, appNow));
        EXPECT_FALSE(grading::stageDueTime(plan, -1, appNow));
    }
}
