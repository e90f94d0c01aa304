/*
 * Covers what happens when a review is graded: completeTask loads the task, picks FSRS-7, SM-19 or
 * fixed stages, and stores the new state. Algorithm type 1 runs FSRS-7, while type 0 follows the
 * plan, either SM-19 or a list of stages. The updated task, its review log row if one is due, and
 * the journal entries form one unit that is stored whole or not at all. Tests insert a task row,
 * grade it, then compare the returned task with the rows in the database. The settings readers and
 * the stage time calculation are also called directly.
 */
#include "app/features/review/data/review_repository_impl.h"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/storage/storage_service.h"
#include "app/features/review/data/task_dao.h"
#include "platform/core/time_units.h"
#include "tests/support/review/fsrs7_counter_cases.h"
#include "tests/support/review/review_repository_fixture.h"

namespace bw {
namespace {

using test::JournalRow;
using test::Json;
using test::ms;
using namespace Qt::StringLiterals;

using platform::dayMs;

class ReviewCompletionTest : public test::LocalReviewRepositoryTest
{
protected:
    // Goes through the real completeTask for user u1, so a failure comes out as an exception and
    // the result is the task as returned to callers.
    ReviewTask grade(const char* taskId, int g) { return m_repo.completeTask(u"u1"_s, QString::fromLatin1(taskId), g); }

    // Collects the rows into a Json array ordered by review time, so index 0 is the task's
    // earliest review.
    static Json logOf(const char* taskId)
    {
        const platform::Rows rows = DatabaseService::query(
            u"review_log"_s, {.where = u"task_id = ?"_s, .whereArgs = {taskId}, .orderBy = u"review_time"_s});
        Json out = Json::array();
        for (const Json& row : rows)
            out.push_back(row);
        return out;
    }
};

TEST_F(ReviewCompletionTest, Fsrs7FirstReviewMapsGradesAndFloorsShortIntervals)
{
    // Default weights, retention 0.9, first review: Again 3.83e-5, Hard 0.5975,
    // Good 4.7777 and Easy 53.870 days before the per-rating minimum.
    struct Case
    {
        const char* id;
        int grade;
        qint64 lastGrade;
        qint64 rating;
        double days;
    };
    // Two mappings are at work. The stored last grade folds 1 into 0, and 4 and 7 into 5; the
    // rating runs from 1 to 4. The raw interval for Again, 3.83e-5 days, is about 3.3 seconds, so
    // the ten-minute minimum of 600 seconds applies instead.
    const Case cases[] = {
        {"g0", 0, 0, 1, 600.0 / 86400.0}, {"g1", 1, 0, 1, 600.0 / 86400.0}, {"g2", 2, 2, 2, 0.5975},
        {"g3", 3, 3, 3, 4.7777},          {"g4", 4, 5, 4, 53.870},          {"g5", 5, 5, 4, 53.870},
        {"g7", 7, 5, 4, 53.870},
    };
    for (const Case& c : cases)
        insertRow("user_plan_task", taskRow({{"id", c.id}, {"folder_id", c.id}, {"plan_id", "none"}}));
    // Read once for all cases; each graded task must carry this same time, so the app clock has to
    // stand still during the loop.
    const qint64 t = appNow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ReviewTask next = grade(c.id, c.grade);
        EXPECT_EQ(next.lastGrade, c.lastGrade);
        EXPECT_EQ(next.reviewCount, 1);
        EXPECT_EQ(next.version, 2);
        EXPECT_EQ(next.lapseCount, c.rating == 1 ? 1 : 0);
        EXPECT_EQ(next.lastReviewTime, t);
        EXPECT_EQ(next.userId, u"u1"_s);
        // The tolerance of 0.0005 days is about 43 seconds, enough for the rounded digits but too
        // coarse for the minimum, which is checked to the millisecond below.
        EXPECT_NEAR(static_cast<double>(*next.nextReviewTime - t) / dayMs, c.days, 0.0005); // the digits given
        if (c.rating == 1) {
            EXPECT_EQ(*next.nextReviewTime - t, 600'000); // exactly ten minutes
        }
        // The returned task must equal the stored one field for field, so callers need not read it
        // again.
        EXPECT_EQ(TaskDao::getTaskById(u"u1"_s, QString::fromLatin1(c.id)), next);
        const Json log = logOf(c.id);
        ASSERT_EQ(log.size(), 1u);
        // The log keeps the grade as it was given, 7 included, while the task holds the folded
        // value.
        EXPECT_EQ(log[0]["grade"], c.grade);
        EXPECT_EQ(log[0]["rating"], c.rating);
        EXPECT_EQ(log[0]["next_review_time"], *next.nextReviewTime);
        // A first review has no earlier one to measure from, so the elapsed time is null and not
        // zero.
        EXPECT_TRUE(log[0]["delta_t"].is_null());
    }
}

TEST_F(ReviewCompletionTest, Fsrs7CountersFollowTheRating)
{
    // Every case starts from 3 reviews and 2 lapses, last reviewed two days ago, and differs in
    // streak and grade. Review count must reach 4 whatever the rating, and the logged gap must be
    // 2.0 days.
    for (const test::Fsrs7CounterCase& c : test::fsrs7CounterCases)
        insertRow("user_plan_task",
                  taskRow({{"id", c.name},
                           {"review_count", 3},
                           {"lapse_count", 2},
                           {"consecutive_successes", c.streak},
                           {"stability", 4.0},
                           {"difficulty", 5.0},
                           {"last_review_time", appNow() - 2 * dayMs}}));
    for (const test::Fsrs7CounterCase& c : test::fsrs7CounterCases) {
        SCOPED_TRACE(c.name);
        const ReviewTask next = grade(c.name, c.grade);
        EXPECT_EQ(next.consecutiveSuccesses, c.expectStreak);
        EXPECT_EQ(next.lapseCount, c.expectLapses);
        EXPECT_EQ(next.reviewCount, 4);
        EXPECT_TRUE(next.stabilityFast.has_value());
        EXPECT_NEAR(logOf(c.name)[0]["delta_t"].get<double>(), 2.0, 1e-9);
    }
}

TEST_F(ReviewCompletionTest, TheTasksPlanDecidesAboutTheReviewLog)
{
    insertRow("plans", planRow({{"id", "ebb"}, {"stages", R"([{"value":1,"unit":"day"}])"}}));
    insertRow("plans", planRow({{"id", "sm"}, {"plan_type", "sm19"}}));
    insertRow("plans", planRow({{"id", "fs"}, {"plan_type", "fsrs7"}}));
    // The four tasks differ in their plan and share the default algorithm, so any difference in
    // logging comes from the plan.
    insertRow("user_plan_task", taskRow({{"id", "on-ebb"}, {"plan_id", "ebb"}}));
    insertRow("user_plan_task", taskRow({{"id", "on-sm"}, {"plan_id", "sm"}}));
    insertRow("user_plan_task", taskRow({{"id", "on-fs"}, {"plan_id", "fs"}}));
    insertRow("user_plan_task", taskRow({{"id", "no-plan"}, {"plan_id", "missing"}}));

    for (const char* id : {"on-ebb", "on-sm", "on-fs", "no-plan"})
        EXPECT_EQ(grade(id, 3).algorithmType, 1) << id; // algorithm 1 runs FSRS-7 whatever the plan

    // Ebbinghaus and SM-19 plans suppress the log even though FSRS-7 did the scheduling. An FSRS-7
    // plan writes it, and so does a plan id that matches no plan.
    EXPECT_EQ(logOf("on-ebb").size(), 0u);
    EXPECT_EQ(logOf("on-sm").size(), 0u);
    EXPECT_EQ(logOf("on-fs").size(), 1u);
    EXPECT_EQ(logOf("no-plan").size(), 1u);
    const std::vector<JournalRow> rows = journal();
    // Four task updates plus two log creations make six. For on-fs the task entry comes before the
    // entry of its log row.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (JournalRow{"TASK", "on-ebb", "UPDATE"}));
    EXPECT_EQ(rows[1], (JournalRow{"TASK", "on-sm", "UPDATE"}));
    EXPECT_EQ(rows[2], (JournalRow{"TASK", "on-fs", "UPDATE"}));
    EXPECT_EQ(std::get<0>(rows[3]), "REVIEW_LOG");
    // The log id is generated during the review, so it is read back from the table instead of
    // being written out here.
    EXPECT_EQ(std::get<1>(rows[3]), logOf("on-fs")[0]["id"].get<std::string>());
    EXPECT_EQ(std::get<2>(rows[3]), "CREATE");
}

TEST_F(ReviewCompletionTest, MissingDeletedAndBadlyGradedTasksStoreNothing)
{
    insertRow("user_plan_task", taskRow({{"id", "cancelled"}, {"delete_time", 77}}));
    insertRow("user_plan_task", taskRow({{"id", "live"}}));
    struct Case
    {
        const char* id;
        int grade;
        QString message;
    };
    // A deleted task gives the same message as one that never existed, and a negative grade is
    // refused. Grades above 5 are not errors; other tests here grade with 7.
    const Case cases[] = {
        {"nope", 3, u"任务不存在"_s},
        {"cancelled", 3, u"任务不存在"_s},
        {"live", -1, u"无效的评分: grade=-1"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Caught by hand so that the message can be compared. If nothing is thrown, ADD_FAILURE
        // marks the case as failed and the loop goes on.
        try {
            grade(c.id, c.grade);
            ADD_FAILURE() << "no failure";
        } catch (const AppException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_EQ(taskColumns("cancelled")["delete_time"], 77); // not brought back
    EXPECT_EQ(taskColumns("cancelled")["version"], 1);
    EXPECT_EQ(taskColumns("live")["version"], 1);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_log"), 0);
}

TEST_F(ReviewCompletionTest, TaskLogAndJournalCommitTogetherOrNotAtAll)
{
    insertRow("user_plan_task", taskRow({{"id", "t1"}}));
    // The two tables break the unit at different points: refusing review_log must undo the task
    // update, and refusing sync_items must undo the log row as well.
    for (const char* table : {"review_log", "sync_items"}) {
        SCOPED_TRACE(table);
        DatabaseService::database().execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(QString::fromLatin1(table)));
        EXPECT_ANY_THROW(grade("t1", 3));
        // Removed within the loop because the next round creates a trigger of the same name, and
        // the final grade needs both tables open.
        DatabaseService::database().execute(u"DROP TRIGGER refuse"_s);
        EXPECT_EQ(taskColumns("t1")["version"], 1);
        EXPECT_EQ(taskColumns("t1")["review_count"], 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM review_log"), 0);
        EXPECT_TRUE(journal().empty());
    }
    // The same task still grades normally after two rollbacks, and its version goes from 1 to 2 as
    // if they had not happened.
    grade("t1", 3);
    EXPECT_EQ(taskColumns("t1")["version"], 2);
}

TEST_F(ReviewCompletionTest, ADoubleClickGradesTwiceFromEachOthersResult)
{
    insertRow("user_plan_task", taskRow({{"id", "t1"}}));
    // The latch holds both threads until each has started, which makes it likely that the two
    // reviews overlap.
    std::latch start(2);
    std::vector<std::thread> clicks;
    for (int i = 0; i < 2; ++i)
        clicks.emplace_back([&] {
            start.arrive_and_wait();
            grade("t1", 3);
        });
    for (auto& t : clicks)
        t.join();
    // Two reviews, each with exactly one log row: the second saw the first's state.
    EXPECT_EQ(taskColumns("t1")["review_count"], 2);
    // Starting at version 1, two reviews must end at 3. If both had read the same starting state,
    // one update would be lost and the result would be 2.
    EXPECT_EQ(taskColumns("t1")["version"], 3);
    const Json logs = logOf("t1");
    ASSERT_EQ(logs.size(), 2u);
    // Only the review that ran first lacks an elapsed time; the other one found the last review
    // time already stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_log WHERE delta_t IS NULL"), 1);
}

TEST_F(ReviewCompletionTest, SimulatedClockAdvancesAfterTheTaskIsStored)
{
    // The settings have to be stored before load is called, since that call is what brings them
    // into the running clock.
    StorageService().put(u"time_clock_config"_s,
                         Json{{"enabled", true}, {"offsetDays", 10}, {"advanceDaysOnReview", 3}});
    TimeClockController::instance().load();
    insertRow("user_plan_task", taskRow({{"id", "t1"}}));
    const qint64 before = ms(TimeClock::instance()->now());
    const ReviewTask next = grade("t1", 3);
    const qint64 after = ms(TimeClock::instance()->now());
    EXPECT_GE(*next.lastReviewTime, before);
    EXPECT_LT(*next.lastReviewTime, before + 60'000);
    // The review is stamped before the clock jumps, so the gap is at least three full days.
    // Advancing first would stamp the later time and leave a gap of almost nothing. The 60 seconds
    // of slack allow for the clock running on.
    EXPECT_GE(after - *next.lastReviewTime, 3 * dayMs);
    EXPECT_LT(after - *next.lastReviewTime, 3 * dayMs + 60'000);
}

TEST_F(ReviewCompletionTest, Sm19UsesThePlanAndThePersonalStartingStability)
{
    insertRow("plans", planRow({{"id", "sm"}, {"plan_type", "sm19"}}));
    const Json sm19 = {{"plan_id", "sm"}, {"algorithm_type", 0}, {"difficulty", 0.3}};
    // Builds a fresh row from the shared SM-19 values each time, so tasks differ just in id and
    // starting stability.
    const auto task = [&](const char* id, double stability) {
        Json row = taskRow(sm19);
        row.update({{"id", id}, {"stability", stability}});
        insertRow("user_plan_task", row);
    };
    task("default", 3.0);
    // k = 4.0 and R = 0.9: first review, grade 4, stability 3.0 gives 6.60106 days,
    // due 15,022,611 ms later on the system clock.
    const ReviewTask first = grade("default", 4);
    // The gap agrees with stability times -ln(R) / k: 6.60106 days is about 570,331,600 ms, and
    // 0.10536 / 4 is 0.02634, which gives roughly 15.02 million ms, a little over four hours.
    EXPECT_NEAR(first.stability, 6.60106, 1e-5);
    EXPECT_DOUBLE_EQ(first.difficulty, 0.3);
    EXPECT_EQ(first.algorithmType, 0);
    EXPECT_EQ(first.lastGrade, 4);
    EXPECT_EQ(first.consecutiveSuccesses, 1);
    EXPECT_EQ(first.lastReviewTime, appNow());
    // Two clocks are involved: the last review time is on the app clock, but the due time is
    // counted from the system clock.
    EXPECT_NEAR(static_cast<double>(*first.nextReviewTime - ms(m_systemNow)), 15'022'611.0, 2.0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_log"), 0);

    // A stored score of 100 means 7 days; it replaces only the untouched default.
    StorageService().put(u"wm_test_latest_score"_s, 100);
    // This must come after the first grade above, which relied on 3.0 being used as it stands. Now
    // 3.0 should act like 7.0, while 2.5 is taken as the task's own value.
    task("swapped", 3.0);
    task("seven", 7.0);
    task("own", 2.5);
    // A task that really holds 7.0 supplies the reference, so the swap is proved without a second
    // worked figure.
    const double fromSeven = grade("seven", 4).stability;
    EXPECT_DOUBLE_EQ(grade("swapped", 4).stability, fromSeven);
    EXPECT_NE(grade("own", 4).stability, fromSeven);

    Json streak = taskRow(sm19);
    streak.update({{"id", "streak"},
                   {"consecutive_successes", 4},
                   {"review_count", 2},
                   {"lapse_count", 1},
                   {"last_review_time", appNow() - dayMs}});
    insertRow("user_plan_task", streak);
    const ReviewTask fifth = grade("streak", 3);
    // From a streak of 4 this review leads to 0, not 5. The lapse count stays at 1, so the reset
    // is not counted as a lapse.
    EXPECT_EQ(fifth.consecutiveSuccesses, 0);
    EXPECT_EQ(fifth.lapseCount, 1);
    const ReviewTask failed = grade("streak", 7); // confined by the scheduler, stored as given
    // Unlike FSRS-7, which stores 5 for a grade of 7, SM-19 keeps the 7.
    EXPECT_EQ(failed.lastGrade, 7);
}

TEST_F(ReviewCompletionTest, Sm19SettingsFallBackToTheirDefaults)
{
    struct KCase
    {
        const char* name;
        Json stored;
        double k;
    };
    // Values below the range are raised to 0.3 and numeric text is accepted, so "2" gives 2.0. The
    // upper limit equals the default of 4.0, so the result for 10 looks the same as a fallback.
    const KCase kCases[] = {
        {"absent", nullptr, 4.0}, {"too big", 10, 4.0}, {"too small", 0.1, 0.3},
        {"text", "abc", 4.0},     {"text 2", "2", 2.0}, {"inside", 1.5, 1.5},
    };
    for (const KCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A null in the table means that the key is absent, so it is removed rather than stored as
        // null; this also clears the value left by the case before.
        if (c.stored.is_null())
            StorageService().remove(u"retention_k"_s);
        else
            StorageService().put(u"retention_k"_s, c.stored);
        EXPECT_DOUBLE_EQ(ReviewRepositoryImpl::readK(), c.k);
    }
    struct SCase
    {
        const char* name;
        Json stored;
        double stability;
    };
    // A score must be a whole number: 85.5 and "abc" fall back to 3.0, while the text "0" is read
    // as a score and gives 0.1, not the default.
    const SCase sCases[] = {
        {"absent", nullptr, 3.0}, {"fraction", 85.5, 3.0}, {"hundred", 100, 7.0},
        {"zero", "0", 0.1},       {"words", "abc", 3.0},
    };
    for (const SCase& c : sCases) {
        SCOPED_TRACE(c.name);
        if (c.stored.is_null())
            StorageService().remove(u"wm_test_latest_score"_s);
        else
            StorageService().put(u"wm_test_latest_score"_s, c.stored);
        EXPECT_NEAR(ReviewRepositoryImpl::readInitialStability(), c.stability, 1e-12);
    }
}

TEST_F(ReviewCompletionTest, FixedStagesMoveOnAndFinishAfterTheLast)
{
    insertRow("plans",
              planRow({{"id", "ebb"},
                       {"stages",
                        R"([{"value":1,"unit":"day"},{"value":2,"unit":"day"},)"
                        R"({"value":4,"unit":"day"}])"}}));
    // Algorithm type 0 on a plan that is not SM-19 leads to the fixed stages. The stored stability
    // and last grade are there to show that they come through untouched.
    const Json fixed = {{"plan_id", "ebb"}, {"algorithm_type", 0}, {"stability", 2.0}, {"last_grade", 3}};
    const auto task = [&](const char* id, qint64 stage, const char* plan) {
        Json row = taskRow(fixed);
        row.update({{"id", id}, {"current_stage", stage}, {"plan_id", plan}});
        insertRow("user_plan_task", row);
    };
    task("start", 0, "ebb");
    task("last", 2, "ebb");
    task("orphan", 0, "missing");

    // Stage 0 moves to 1 and the wait is the one listed at the new index, 2 days, not the 1 day at
    // the old one.
    const ReviewTask next = grade("start", 0);
    EXPECT_EQ(next.currentStage, 1);
    EXPECT_EQ(next.nextReviewTime, appNow() + 2 * dayMs);
    EXPECT_EQ(next.lastGrade, 3); // the grade is not used here
    EXPECT_DOUBLE_EQ(next.stability, 2.0);
    EXPECT_EQ(next.reviewCount, 1);

    // Three stages have indexes 0 to 2, so moving from 2 to 3 passes the end. The task then has no
    // due time, and null is stored for it.
    const ReviewTask done = grade("last", 5);
    EXPECT_EQ(done.currentStage, 3);
    EXPECT_FALSE(done.nextReviewTime);
    EXPECT_TRUE(taskColumns("last")["next_review_time"].is_null());
    // Without its plan there are no stages to read, so the task ends up with no due time and the
    // call does not fail.
    EXPECT_FALSE(grade("orphan", 5).nextReviewTime);
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_log"), 0);
}

TEST_F(ReviewCompletionTest, StageTimesByUnit)
{
    // The last day of a long month, in mid-afternoon, brings out both the month overflow and the
    // handling of the time of day.
    const QDateTime now = test::localTime(2025, 1, 31, 15, 0);
    struct Case
    {
        int value;
        const char* unit;
        QDateTime due;
    };
    // One month after 31 January would be 31 February; with 28 days in that month it runs over to
    // 3 March. Month results also drop the 15:00 that the other units keep. An unknown unit counts
    // as days, so one fortnight gives 1 February.
    const Case cases[] = {
        {1, "month", test::localTime(2025, 3, 3)},
        {0, "month", test::localTime(2025, 1, 31)},
        {1, "week", test::localTime(2025, 2, 7, 15)},
        {3, "day", test::localTime(2025, 2, 3, 15)},
        {2, "hour", test::localTime(2025, 1, 31, 17)},
        {5, "minute", test::localTime(2025, 1, 31, 15, 5)},
        {0, "day", now},
        {1, "fortnight", test::localTime(2025, 2, 1, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + c.unit);
        ReviewPlan plan;
        // The case sits at index 1 behind a filler stage, so a calculation that always read the
        // first stage would be caught. Index 2 is just past the end and must give no time.
        plan.stages = {{0, u"day"_s}, {c.value, QString::fromLatin1(c.unit)}};
        EXPECT_EQ(ReviewRepositoryImpl::calculateNextReviewTime(plan, 1, now), ms(c.due));
        EXPECT_FALSE(ReviewRepositoryImpl::calculateNextReviewTime(plan, 2, now));
    }
    EXPECT_FALSE(ReviewRepositoryImpl::calculateNextReviewTime(std::nullopt, 0, now));
}

} // namespace
} // namespace bw
