/*
 * Exercises the task queries against a database file: turning a row into a ReviewTask, the pending
 * list in pages of 50, the counts by due time, batch saves, deletions and query plans. Rows are
 * inserted directly and then read through TaskDao. Two checks use an independent reference: offset
 * pages for the cursor pages, and a plain aggregate over user_plan_task for the counts kept per
 * day. Those day counts live in the table task_due_days and have to follow raw SQL and other
 * connections too, so they cannot depend on calls to TaskDao.
 */
#include "app/features/review/data/task_dao.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "platform/core/time_units.h"

#include "tests/support/review/review_data_fixture.h"

namespace bw {
namespace {

using test::Json;
using test::ms;
using namespace Qt::StringLiterals;

class TaskDaoTest : public test::ReviewDataTest
{ };

TEST_F(TaskDaoTest, RowReaderDefaultsAndStrictIntegers)
{
    // The number 42 is read as the text id 42, and the whole number 2 is accepted for a
    // floating-point field. A null takes a default, for example stability 1.0 and last grade -1,
    // while the missing next_review_time leaves the due time empty.
    const ReviewTask task = TaskDao::taskFromRow({{"id", "t1"},
                                                  {"user_id", 42},
                                                  {"plan_id", nullptr},
                                                  {"stability", nullptr},
                                                  {"difficulty", nullptr},
                                                  {"stability_fast", 2},
                                                  {"algorithm_type", nullptr},
                                                  {"last_grade", nullptr},
                                                  {"version", nullptr}});
    EXPECT_EQ(task.userId, u"42"_s);
    EXPECT_EQ(task.planId, QString());
    EXPECT_DOUBLE_EQ(task.stability, 1.0);
    EXPECT_DOUBLE_EQ(task.difficulty, 0.3);
    EXPECT_EQ(task.stabilityFast, 2.0);
    EXPECT_EQ(task.algorithmType, 1);
    EXPECT_EQ(task.lastGrade, -1);
    EXPECT_EQ(task.version, 1);
    EXPECT_FALSE(task.nextReviewTime);
    // Integer fields are not converted: the text "3" and the fraction 1.5 both raise an error, so
    // a malformed row cannot turn into a plausible count or time.
    EXPECT_THROW((void)TaskDao::taskFromRow({{"id", "t1"}, {"review_count", "3"}}), platform::JsonReadError);
    EXPECT_THROW((void)TaskDao::taskFromRow({{"id", "t1"}, {"next_review_time", 1.5}}), platform::JsonReadError);
}

TEST_F(TaskDaoTest, PendingPagesAreOrderedByDueTimeWithUnscheduledLast)
{
    insertRow("folders", noteRow("n1", "第一条"));
    Json deletedNote = noteRow("n2", "已删除");
    deletedNote["delete_time"] = 9;
    insertRow("folders", deletedNote);
    insertRow("plans", planRow({}));
    // 50 scheduled tasks at the same time (ties by id), one earlier, two unscheduled.
    DatabaseService::transaction([](platform::Transaction&) {
        // Padding to two digits makes the text order of the ids match the loop, which gives s00 to
        // s49 a known order among equal due times.
        for (int i = 0; i < 50; ++i)
            insertRow("user_plan_task",
                      taskRow({{"id", QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                               {"folder_id", "n1"},
                               {"next_review_time", 5000}}));
    });
    // This id sorts after s00 to s49, so the row can lead the list only by its earlier due time.
    insertRow("user_plan_task", taskRow({{"id", "zz_first"}, {"folder_id", "n2"}, {"next_review_time", 4000}}));
    insertRow("user_plan_task", taskRow({{"id", "u_b"}, {"next_review_time", nullptr}}));
    insertRow("user_plan_task", taskRow({{"id", "u_a"}, {"next_review_time", nullptr}}));
    // This row and the next are due at 1 and would head the list if the filter on deletion or on
    // the user were lost.
    insertRow("user_plan_task", taskRow({{"id", "gone"}, {"next_review_time", 1}, {"delete_time", 2}}));
    insertRow("user_plan_task", taskRow({{"id", "theirs"}, {"user_id", "u2"}, {"next_review_time", 1}}));

    const QList<ReviewTaskVO> first = TaskDao::getPendingTasksWithNotes(u"u1"_s, 0);
    // The list has 53 rows: zz_first and s00 to s48 fill the first page, which leaves s49 and the
    // two unscheduled tasks, ordered by id, for the second.
    ASSERT_EQ(first.size(), 50);
    EXPECT_EQ(first[0].id, u"zz_first"_s);
    EXPECT_EQ(first[0].noteTitle, u"未命名笔记"_s); // its note is deleted, the task stays
    EXPECT_EQ(first[1].id, u"s00"_s);
    EXPECT_EQ(first[1].noteTitle, u"第一条"_s);
    EXPECT_EQ(first[1].parentFolderId, u"root"_s);
    EXPECT_EQ(first[1].planName, u"计划"_s);
    EXPECT_EQ(first[49].id, u"s48"_s);

    const QList<ReviewTaskVO> second = TaskDao::getPendingTasksWithNotes(u"u1"_s, 50);
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[0].id, u"s49"_s);
    EXPECT_EQ(second[1].id, u"u_a"_s);
    EXPECT_EQ(second[2].id, u"u_b"_s);
    EXPECT_TRUE(TaskDao::getPendingTasksWithNotes(u"nobody"_s, 0).isEmpty());
}

TEST_F(TaskDaoTest, PagesAfterARowAreTheOffsetPages)
{
    // Per user a number of scheduled tasks (in runs of equal due times) and 70
    // unscheduled ones: the scheduled part ends inside a page or on its edge.
    for (const int scheduled : {50, 73, 0}) {
        // With 50 scheduled tasks the first page ends exactly at the last of them. With 73 the
        // second page holds 23 scheduled and 27 unscheduled tasks, and with 0 the first cursor
        // already has no due time.
        const std::string user = "k" + std::to_string(scheduled);
        DatabaseService::transaction([&](platform::Transaction&) {
            // 7919 shares no factor with 1000, so the ids are distinct but come in scattered
            // order. The due times spread over 1000 to 1010; with 73 scheduled tasks the first
            // page stops inside the run due at 1007, so the next one must continue by id within
            // equal times.
            for (int i = 0; i < scheduled + 70; ++i) {
                const Json due = i < scheduled ? Json(1000 + (i * 37 % 11)) : Json();
                insertRow("user_plan_task",
                          taskRow({{"id", user + "-" + std::to_string(i * 7919 % 1000)},
                                   {"user_id", user},
                                   {"next_review_time", due}}));
            }
            insertRow("user_plan_task", taskRow({{"id", user + "-gone"}, {"user_id", user}, {"delete_time", 1}}));
        });
        SCOPED_TRACE(user);
        const QString userId = QString::fromStdString(user);
        QList<ReviewTaskVO> byOffset;
        for (int offset = 0;; offset += 50) {
            const QList<ReviewTaskVO> page = TaskDao::getPendingTasksWithNotes(userId, offset);
            byOffset += page;
            // A short page marks the end of the list. The totals are 120, 143 and 70, none a
            // multiple of 50, so the last page is short for each user.
            if (page.size() < 50)
                break;
        }
        ASSERT_EQ(byOffset.size(), scheduled + 70);

        QList<ReviewTaskVO> byRow = TaskDao::getPendingTasksWithNotes(userId, 0);
        while (true) {
            // The cursor is the last row's due time, which may be empty, together with its id.
            // Calling back() needs a non-empty list, which the 70 unscheduled tasks per user
            // guarantee. A repeated or skipped row would make byRow differ from byOffset.
            const PendingPageCursor after{byRow.back().nextReviewTime, *byRow.back().id};
            const QList<ReviewTaskVO> page = TaskDao::getPendingTasksAfter(userId, after);
            byRow += page;
            if (page.size() < 50)
                break;
        }
        EXPECT_EQ(byRow, byOffset);
    }
}

// The pending list's figure for an FSRS-7 task is the recall of the curve
// its grading uses, with the weights the grading resolves for the note.
TEST_F(TaskDaoTest, PendingFsrs7RowsShowTheRecallOfTheirNotesWeights)
{
    // The resolver is one shared instance that outlives a test, so weights resolved earlier must
    // be dropped before this test and its own again at the end.
    Fsrs7ParamResolver::instance().invalidateAll();
    // The memory after a first review graded Good: no earlier state, no elapsed days, target
    // recall 0.9. Both FSRS-7 tasks below start from it, so a difference between their figures
    // comes from the weights.
    const Fsrs7MemoryState good =
        Fsrs7Scheduler::nextStatesWithElapsedDays(fsrs7DefaultWeights, std::nullopt, 0.0, 0.9).good.state;
    Fsrs7Weights trained = fsrs7DefaultWeights;
    for (double& w : trained)
        w *= 1.1;
    Json list = Json::array();
    for (double w : trained)
        list.push_back(w);
    // The scaled weights are stored as JSON text for the scope of note n1. Note n2 gets no such
    // row and has to fall back to the defaults.
    insertRow("scheduler_config",
              {{"id", "s1"},
               {"user_id", "u1"},
               {"config_type", "FSRS7_WEIGHTS"},
               {"scope_type", "NOTE"},
               {"scope_id", "n1"},
               {"weights", list.dump()},
               {"review_count", 0},
               {"converged", 1},
               {"trainer_version", "fsrs_rs_v1"},
               {"version", 1},
               {"create_time", 1000},
               {"update_time", 1000}});
    // Retrievability runs on the system clock.
    const qint64 fiveDaysAgo = QDateTime::currentMSecsSinceEpoch() - 5 * platform::dayMs;
    // Both tasks are due at 5000, so the id puts t-n1 before t-n2, and the SM-19 task due at 6000
    // comes third. The indexes into page below rely on this order.
    for (const char* note : {"n1", "n2"}) {
        insertRow("user_plan_task",
                  taskRow({{"id", std::string("t-") + note},
                           {"folder_id", note},
                           {"next_review_time", 5000},
                           {"review_count", 1},
                           {"stability", good.S},
                           {"stability_fast", good.S_fast},
                           {"difficulty", good.D},
                           {"last_review_time", fiveDaysAgo}}));
    }
    insertRow("user_plan_task",
              taskRow({{"id", "t-sm19"},
                       {"folder_id", "n3"},
                       {"next_review_time", 6000},
                       {"algorithm_type", 0},
                       {"stability", good.S},
                       {"last_review_time", fiveDaysAgo}}));

    const QList<ReviewTaskVO> page = TaskDao::getPendingTasksWithNotes(u"u1"_s, 0);
    ASSERT_EQ(page.size(), 3);
    EXPECT_EQ(page[0].id, u"t-n1"_s);
    EXPECT_NEAR(page[0].retrievability, Fsrs7Scheduler::forgettingCurve(trained, good, 5.0), 1e-6);
    EXPECT_GT(std::abs(page[0].retrievability - 0.898), 0.005); // the note's own weights made a difference
    // With the default weights a Good answer reaches recall 0.9 after 4.7777 days, so after 5 days
    // the figure lies just below it.
    EXPECT_NEAR(page[1].retrievability, 0.898, 0.001);          // no weights of its own: the defaults
    EXPECT_NEAR(page[2].retrievability, 0.28, 0.005);           // SM-19: e^(-5 / 3.92)
    Fsrs7ParamResolver::instance().invalidateAll();
}

TEST_F(TaskDaoTest, GroupCountsSplitAtNowAndTheNextLocalMidnight)
{
    const qint64 now = ms(test::localTime(2025, 1, 31, 15, 0));
    const qint64 midnight = ms(test::localTime(2025, 2, 1));
    EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s, now), (ReviewGroupCounts{0, 0, 0}));

    struct Case
    {
        const char* id;
        Json due;
    };
    // Seen from 15:00 on 31 January, a task due at that very moment belongs to today, and one due
    // at midnight belongs to later. A task without a due time counts as later but not as soon, and
    // next-week, due on 7 February, lies beyond the 72 hours.
    const Case cases[] = {
        {"overdue", now - 1},   {"now", now},       {"before-midnight", midnight - 1},
        {"midnight", midnight}, {"never", nullptr}, {"next-week", midnight + 6 * 86'400'000LL},
    };
    for (const Case& c : cases)
        insertRow("user_plan_task", taskRow({{"id", c.id}, {"next_review_time", c.due}}));
    insertRow("user_plan_task", taskRow({{"id", "deleted"}, {"next_review_time", now - 5}, {"delete_time", 1}}));

    const ReviewGroupCounts counts = TaskDao::getReviewGroupCounts(u"u1"_s, now);
    EXPECT_EQ(counts.overdueCount, 1);
    EXPECT_EQ(counts.todayCount, 2);
    EXPECT_EQ(counts.laterCount, 3);
    EXPECT_EQ(counts.soonCount, 1); // of the later ones, midnight lies within 72 hours
    // Without an explicit time the application clock counts.
    m_clock->set(test::localTime(2025, 2, 1, 0, 0));
    // At 00:00 on 1 February the three tasks due before it are overdue, the midnight one is due
    // today, and never and next-week remain later. The braces list later, overdue, today and soon;
    // soon is left out here and stays 0.
    EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s), (ReviewGroupCounts{2, 3, 1}));
}

// The counts kept in the file must follow every way a task row changes,
// including writes of another connection.
TEST_F(TaskDaoTest, GroupCountsFollowEveryKindOfWrite)
{
    const qint64 now = ms(test::localTime(2025, 1, 31, 15, 0));
    const qint64 midnight = ms(test::localTime(2025, 2, 1));
    // Recomputes the four figures from the task rows, without the kept day counts. ?1 is the
    // moment, ?2 the next local midnight, ?3 the user and ?4 the end of the 72 hours. COALESCE is
    // needed because SUM over no rows yields NULL, as in the first check.
    const auto expected = [](qint64 at, qint64 tomorrow, const char* user) {
        const platform::Rows rows = DatabaseService::rawQuery(uR"(SELECT
 COALESCE(SUM(CASE WHEN next_review_time IS NOT NULL AND next_review_time < ?1 THEN 1 ELSE 0 END), 0) AS o,
 COALESCE(SUM(CASE WHEN next_review_time IS NOT NULL AND next_review_time >= ?1 AND next_review_time < ?2
  THEN 1 ELSE 0 END), 0) AS t,
 COALESCE(SUM(CASE WHEN next_review_time IS NULL OR next_review_time >= ?2 THEN 1 ELSE 0 END), 0) AS l,
 COALESCE(SUM(CASE WHEN next_review_time IS NOT NULL AND next_review_time >= ?2 AND next_review_time < ?4
  THEN 1 ELSE 0 END), 0) AS s
FROM user_plan_task WHERE user_id = ?3 AND delete_time IS NULL)"_s,
                                                              {at, tomorrow, user, at + 3 * 86'400'000LL});
        return ReviewGroupCounts{.laterCount = rows[0]["l"].get<qint64>(),
                                 .overdueCount = rows[0]["o"].get<qint64>(),
                                 .todayCount = rows[0]["t"].get<qint64>(),
                                 .soonCount = rows[0]["s"].get<qint64>()};
    };
    // The counts split by UTC day inside; these times sit on and beside those days' edges.
    const qint64 utcDay = now - now % 86'400'000;
    // Each pair is a moment and the local midnight after it, which the reference query needs as an
    // argument. The pairs built on utcDay need a time zone in which utcDay - 1 still falls on 31
    // January; at UTC+8, for example, utcDay is 08:00 local time. Checking both users shows a row
    // counted for the wrong one.
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const std::pair<qint64, qint64> times[] = {{now, midnight},
                                                   {midnight + 1, ms(test::localTime(2025, 2, 2))},
                                                   {utcDay, midnight},
                                                   {utcDay - 1, midnight}};
        for (const auto& [at, tomorrow] : times) {
            EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s, at), expected(at, tomorrow, "u1")) << at;
            EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u2"_s, at), expected(at, tomorrow, "u2")) << at;
        }
    };
    check("empty");
    struct Due
    {
        const char* id;
        Json due;
    };
    // At now, a, f, g, h and m are overdue, b, c and i fall into today, and d, e and j are later,
    // d alone being soon. Times below zero test the rounding of the day number: truncating
    // division would put -5 into the same day as 0.
    const Due dues[] = {
        {"a", now - 1}, {"b", now},        {"c", midnight - 1}, {"d", midnight},  {"e", nullptr},
        {"f", -5},      {"g", 0},          {"h", 1.5e12},       {"i", now + 0.5}, {"j", midnight + 86'400'000LL * 400},
        {"k", utcDay},  {"l", utcDay - 1}, {"m", -86'400'000}};
    for (const Due& d : dues)
        insertRow("user_plan_task", taskRow({{"id", d.id}, {"next_review_time", d.due}}));
    insertRow("user_plan_task", taskRow({{"id", "x"}, {"user_id", "u2"}, {"next_review_time", now - 7}}));
    check("inserted");

    struct Step
    {
        const char* name;
        const char* sql;
    };
    // The steps build on one another, so their order matters: "deleted again" needs d already
    // deleted, to show that it is not subtracted twice, and "restored" needs f deleted before.
    // SQLite sorts text after every number, so the due time 'soon' counts as later without being
    // within 72 hours.
    const Step steps[] = {
        {"due moved",
         "UPDATE user_plan_task SET next_review_time = next_review_time + 86400000 WHERE id IN ('a', 'c')"},
        {"unscheduled", "UPDATE user_plan_task SET next_review_time = NULL WHERE id = 'b'"},
        {"scheduled", "UPDATE user_plan_task SET next_review_time = 42 WHERE id = 'e'"},
        {"soft deleted", "UPDATE user_plan_task SET delete_time = 1 WHERE id IN ('d', 'f')"},
        {"deleted again", "UPDATE user_plan_task SET delete_time = 2 WHERE id = 'd'"},
        {"restored", "UPDATE user_plan_task SET delete_time = NULL WHERE id = 'f'"},
        {"other user", "UPDATE user_plan_task SET user_id = 'u2' WHERE id = 'g'"},
        {"text due", "UPDATE user_plan_task SET next_review_time = 'soon' WHERE id = 'h'"},
        {"other column", "UPDATE user_plan_task SET stability = 9 WHERE id = 'i'"},
        {"replaced",
         "INSERT OR REPLACE INTO user_plan_task (id, user_id, plan_id, folder_id, next_review_time,"
         " create_time, update_time) VALUES ('a', 'u2', 'p', 'n', 7, 1, 1)"},
        {"hard deleted", "DELETE FROM user_plan_task WHERE id IN ('c', 'd')"},
    };
    // Raw SQL goes past TaskDao, so the counts have to follow through the database itself. In
    // "replaced" the conflict on the id removes the row of u1 before that of u2 is inserted, and
    // SQLite fires delete triggers for such a removal only while recursive_triggers is on.
    for (const Step& step : steps) {
        DatabaseService::database().execute(QString::fromUtf8(step.sql));
        check(step.name);
    }

    // A rolled back write leaves the counts as they were.
    EXPECT_THROW(DatabaseService::transaction([](platform::Transaction& txn) {
                     txn.execute(u"DELETE FROM user_plan_task"_s);
                     // Leaving the lambda by exception undoes the delete, and with it any change
                     // to the counts made in the same transaction. The exception then reaches the
                     // caller with its type unchanged.
                     throw std::runtime_error("abort");
                 }),
                 std::runtime_error);
    check("rolled back");

    {
        // Opens the same file a second time, bypassing DatabaseService, and gives up that
        // connection at the end of the block, before the check. Counts remembered by the first
        // connection would now be stale: j has lost its due time and y is new and overdue.
        auto other = platform::Database::open(DatabaseService::databasePath());
        other->execute(u"UPDATE user_plan_task SET next_review_time = NULL WHERE id = 'j'"_s);
        other->execute(u"INSERT INTO user_plan_task (id, user_id, plan_id, folder_id, next_review_time, create_time,"
                       " update_time) VALUES ('y', 'u1', 'p', 'n', 3, 1, 1)"_s);
    }
    check("another connection");
}

// The day counts live in the file: a new connection's writes keep them before
// it has counted anything (a replacing insert included), and a file whose
// counts were lost or written by another build gets them rebuilt at open.
TEST_F(TaskDaoTest, GroupCountsAreKeptInTheFileAcrossOpens)
{
    const qint64 now = ms(test::localTime(2025, 1, 31, 15, 0));
    const qint64 day = 86'400'000LL;
    insertRow("user_plan_task", taskRow({{"id", "a"}, {"next_review_time", now - 1}}));
    insertRow("user_plan_task", taskRow({{"id", "b"}, {"next_review_time", now - 2}}));
    insertRow("user_plan_task", taskRow({{"id", "c"}, {"next_review_time", now + 3 * day}}));
    // Task c is due exactly 72 hours after now. That limit is exclusive, so c is later but not
    // soon.
    EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s, now), (ReviewGroupCounts{1, 2, 0}));

    DatabaseService::resetForTesting();
    // The write comes before any count on the reopened file. It moves a from overdue to two days
    // ahead, which is also soon; if the replaced row were not subtracted, a would be counted twice
    // and overdue would stay at 2.
    DatabaseService::database().execute(
        u"INSERT OR REPLACE INTO user_plan_task (id, user_id, plan_id, folder_id, next_review_time, create_time,"
        " update_time) VALUES ('a', 'u1', 'p', 'n', ?, 1, 1)"_s,
        {now + 2 * day});
    EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s, now), (ReviewGroupCounts{2, 1, 0, 1}));

    // Removes a trigger as well as the counts, so the next open has to restore both. The right
    // figures after the reset show the refilled table, and the delete of c shows the trigger,
    // since later then falls from 2 to 1.
    DatabaseService::database().executeScript(u"DROP TRIGGER task_due_days_delete; DELETE FROM task_due_days;"_s);
    DatabaseService::resetForTesting();
    EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s, now), (ReviewGroupCounts{2, 1, 0, 1}));
    DatabaseService::database().execute(u"DELETE FROM user_plan_task WHERE id = 'c'"_s);
    EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s, now), (ReviewGroupCounts{1, 1, 0, 1}));
}

TEST_F(TaskDaoTest, SaveTasksInsertsNewRowsAndUpdatesExistingOnesInOneTransaction)
{
    insertRow("user_plan_task", taskRow({{"id", "old"}, {"version", 1}}));
    // The result names the inserted ids and leaves out the updated ones, so a caller can tell a
    // creation from an update.
    const QStringList inserted = TaskDao::saveTasksToDb(
        {taskRow({{"id", "new"}}), taskRow({{"id", "old"}, {"version", 2}})});
    EXPECT_EQ(inserted, QStringList{u"new"_s});
    EXPECT_EQ(taskColumns("old")["version"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_plan_task"), 2);

    // A failing row (NOT NULL folder_id) stores nothing of its batch.
    EXPECT_ANY_THROW(
        (void)TaskDao::saveTasksToDb({taskRow({{"id", "third"}}), taskRow({{"id", "bad"}, {"folder_id", nullptr}})}));
    // The row "third" is valid in itself, yet it must be missing too, because the batch shares one
    // transaction.
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_plan_task"), 2);
    EXPECT_TRUE(TaskDao::saveTasksToDb({}).isEmpty());
}

TEST_F(TaskDaoTest, NoteLookupsAndSoftDeletionSeeOnlyLiveTasks)
{
    insertRow("user_plan_task", taskRow({{"id", "a"}, {"folder_id", "n1"}}));
    insertRow("user_plan_task", taskRow({{"id", "b"}, {"folder_id", "n2"}, {"delete_time", 7}}));
    insertRow("user_plan_task", taskRow({{"id", "c"}, {"folder_id", "n3"}}));
    insertRow("user_plan_task", taskRow({{"id", "d"}, {"user_id", "u2"}, {"folder_id", "n1"}}));

    EXPECT_EQ(TaskDao::getTaskByFolderId(u"u1"_s, u"n1"_s)->id, u"a"_s);
    EXPECT_FALSE(TaskDao::getTaskByFolderId(u"u1"_s, u"n2"_s));
    EXPECT_EQ(TaskDao::getTaskById(u"u1"_s, u"b"_s)->deleteTime, 7); // by id, deleted rows too
    const QStringList notes{u"n1"_s, u"n2"_s, u"n3"_s};
    // Tasks a and c are found. The task of n2 is deleted, and d belongs to u2 although it sits on
    // the same note as a.
    EXPECT_EQ(TaskDao::getTasksByFolderIds(u"u1"_s, notes).keys().size(), 2);
    QStringList ids = TaskDao::getTaskIdsByFolderIds(u"u1"_s, notes);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"a"_s, u"c"_s}));

    // Only live rows get the new deletion time, so b keeps 7, and update_time stays as it was.
    TaskDao::batchSoftDeleteTasksByFolderIds(u"u1"_s, notes, 100);
    EXPECT_EQ(taskColumns("a")["delete_time"], 100);
    EXPECT_EQ(taskColumns("a")["update_time"], 1000);
    EXPECT_EQ(taskColumns("b")["delete_time"], 7); // the first deletion time stays
    EXPECT_TRUE(taskColumns("d")["delete_time"].is_null());

    // Task d is named by id but belongs to u2, so the user condition has to spare it. taskColumns
    // gives null for a row that no longer exists.
    TaskDao::batchHardDelete(u"u1"_s, {u"a"_s, u"d"_s});
    EXPECT_TRUE(taskColumns("a").is_null());
    EXPECT_FALSE(taskColumns("d").is_null()); // another user's row
    EXPECT_EQ(TaskDao::repairNullUserId(u"u1"_s), 0);
}

TEST_F(TaskDaoTest, HotQueriesUseTheirIndexes)
{
    // EXPLAIN QUERY PLAN describes how SQLite would run a statement without running it. The checks
    // below match its wording, which may differ between SQLite releases, so a failure after a
    // library update need not mean a slower query.
    const auto plan = [](const QString& sql, const platform::SqlArgs& args) {
        QString text;
        for (const Json& row : DatabaseService::rawQuery(u"EXPLAIN QUERY PLAN "_s + sql, args))
            text += QString::fromStdString(row["detail"].get<std::string>()) + u'\n';
        return text;
    };
    // The page is counted off in the pending index, in its order; only the
    // page's own rows are then looked up and sorted again.
    const QString pending = plan(TaskDao::pendingStatement(), {"u1", 50, 0});
    EXPECT_TRUE(pending.contains(u"SEARCH t USING COVERING INDEX idx_user_plan_task_pending"_s))
        << pending.toStdString();
    EXPECT_TRUE(pending.contains(u"SEARCH t USING INTEGER PRIMARY KEY (rowid=?)"_s)) << pending.toStdString();
    // The one sort has to come after the scan of the page, where it handles at most 50 rows.
    // Placed before it, the sort would cover the user's whole pending list.
    EXPECT_EQ(pending.count(u"TEMP B-TREE"_s), 1) << pending.toStdString();
    EXPECT_GT(pending.indexOf(u"TEMP B-TREE"_s), pending.indexOf(u"SCAN page"_s)) << pending.toStdString();

    // A cursor without a due time has its own statement with one argument fewer, since a
    // comparison such as next_review_time > NULL matches nothing in SQL. That statement moves on
    // by id among the unscheduled rows.
    for (const bool scheduled : {true, false}) {
        const platform::SqlArgs args = scheduled ? platform::SqlArgs{"u1", 5, "t1", 50}
                                                 : platform::SqlArgs{"u1", "t1", 50};
        const QString after = plan(TaskDao::pendingAfterStatement(scheduled), args);
        EXPECT_TRUE(after.contains(u"idx_user_plan_task_pending"_s)) << after.toStdString();
        // A range that starts at the row, not a walk from the start of the list.
        EXPECT_TRUE(after.contains(scheduled ? u"(next_review_time,id)>(?,?))"_s : u"next_review_time=? AND id>?)"_s))
            << after.toStdString();
        EXPECT_FALSE(after.contains(u"TEMP B-TREE"_s)) << after.toStdString();
    }

    // The counts sum days and read only the rows of the three days they cut.
    (void)TaskDao::getReviewGroupCounts(u"u1"_s, 0);
    const QString counts = plan(TaskDao::countsStatement(), {"u1", 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Three limits cut the counts: the moment, the next midnight and the end of the 72 hours. For
    // each, whole days before the limit are summed from task_due_days, and the rows of the day it
    // falls in are read from the pending index. For a limit at 07:00 UTC, that means the earlier
    // days plus the rows due before 07:00 on that day.
    EXPECT_EQ(counts.count(u"SEARCH task_due_days USING PRIMARY KEY (user_id=? AND due_day<?)"_s), 3)
        << counts.toStdString();
    EXPECT_EQ(counts.count(u"USING COVERING INDEX idx_user_plan_task_pending (user_id=? AND delete_time=? AND <expr>=?"
                           " AND next_review_time>? AND next_review_time<?)"_s),
              3)
        << counts.toStdString();
    EXPECT_FALSE(counts.contains(u"SCAN main."_s) || counts.contains(u"SCAN temp."_s)) << counts.toStdString();

    // This statement is spelled out here, unlike those above that come from TaskDao. Two notes are
    // enough to show that an IN list still uses the index on user and folder.
    const QString byNote = plan(u"SELECT id FROM user_plan_task WHERE user_id = ? AND folder_id IN (?,?) "
                                "AND delete_time IS NULL"_s,
                                {"u1", "n1", "n2"});
    EXPECT_TRUE(byNote.contains(u"idx_user_plan_task_user_folder"_s)) << byNote.toStdString();
}

} // namespace
} // namespace bw
