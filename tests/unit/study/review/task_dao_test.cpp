/*
 * Checks the review task queries, mostly against a local database. A test inserts rows through the
 * fixture's helpers, calls TaskDao's static functions and compares what comes back, or reads the
 * table again after a write. Deleted rows and other users' rows are mixed in so that a lost filter
 * changes a count or an order. The first test hands JSON straight to the row reader, and the last
 * one looks at query plans instead of rows.
 */
#include "app/features/review/data/task_dao.h"

#include <gtest/gtest.h>

#include "tests/unit/study/review/review_data_fixture.h"

namespace bw {
namespace {

using test::Json;
using test::ms;
using namespace Qt::StringLiterals;

class TaskDaoTest : public test::ReviewDataTest
{
};

TEST_F(TaskDaoTest, RowReaderDefaultsAndStrictIntegers)
{
    // Null and absent columns both fall back, for example to 1.0 for stability, -1 for the last
    // grade and no value for the next review time. An integer user id is accepted and becomes
    // text.
    const ReviewTask task = TaskDao::taskFromRow(
        {{"id", "t1"}, {"user_id", 42}, {"plan_id", nullptr}, {"stability", nullptr}, {"difficulty", nullptr},
         {"stability_fast", 2}, {"algorithm_type", nullptr}, {"last_grade", nullptr}, {"version", nullptr}});
    EXPECT_EQ(task.userId, u"42"_s);
    EXPECT_EQ(task.planId, QString());
    EXPECT_DOUBLE_EQ(task.stability, 1.0);
    EXPECT_DOUBLE_EQ(task.difficulty, 0.3);
    EXPECT_EQ(task.stabilityFast, 2.0);
    EXPECT_EQ(task.algorithmType, 1);
    EXPECT_EQ(task.lastGrade, -1);
    EXPECT_EQ(task.version, 1);
    EXPECT_FALSE(task.nextReviewTime);
    // Integer columns are not converted: the text "3" and the fraction 1.5 both throw, although
    // the integer 2 above was accepted for a double.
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
        // The ids are padded to two digits, s00 to s49, so their text order is their number order
        // and the tie at 5000 can be checked. The lambda captures nothing, so insertRow and
        // taskRow must stay callable without the fixture object.
        for (int i = 0; i < 50; ++i)
            insertRow("user_plan_task", taskRow({{"id", QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                                                 {"folder_id", "n1"}, {"next_review_time", 5000}}));
    });
    // This id sorts last but its time is the earliest, so it leads the page only if time is
    // compared before id.
    insertRow("user_plan_task", taskRow({{"id", "zz_first"}, {"folder_id", "n2"}, {"next_review_time", 4000}}));
    insertRow("user_plan_task", taskRow({{"id", "u_b"}, {"next_review_time", nullptr}}));
    // Inserted after u_b, so finding u_a first shows an order by id and not by insertion.
    insertRow("user_plan_task", taskRow({{"id", "u_a"}, {"next_review_time", nullptr}}));
    // This row and the next are due at 1 and would lead the first page if the deletion or user
    // filter were lost.
    insertRow("user_plan_task", taskRow({{"id", "gone"}, {"next_review_time", 1}, {"delete_time", 2}}));
    insertRow("user_plan_task", taskRow({{"id", "theirs"}, {"user_id", "u2"}, {"next_review_time", 1}}));

    const QList<ReviewTaskVO> first = TaskDao::getPendingTasksWithNotes(u"u1"_s, 0);
    ASSERT_EQ(first.size(), 50);
    EXPECT_EQ(first[0].id, u"zz_first"_s);
    EXPECT_EQ(first[0].noteTitle, u"未命名笔记"_s);   // its note is deleted, the task stays
    EXPECT_EQ(first[1].id, u"s00"_s);
    EXPECT_EQ(first[1].noteTitle, u"第一条"_s);
    EXPECT_EQ(first[1].parentFolderId, u"root"_s);
    EXPECT_EQ(first[1].planName, u"计划"_s);
    EXPECT_EQ(first[49].id, u"s48"_s);

    // Fifty-three rows qualify: one at 4000, fifty at 5000 and two without a time. The first page
    // ends at s48, so offset 50 leaves s49 and the unscheduled pair.
    const QList<ReviewTaskVO> second = TaskDao::getPendingTasksWithNotes(u"u1"_s, 50);
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[0].id, u"s49"_s);
    EXPECT_EQ(second[1].id, u"u_a"_s);
    EXPECT_EQ(second[2].id, u"u_b"_s);
    EXPECT_TRUE(TaskDao::getPendingTasksWithNotes(u"nobody"_s, 0).isEmpty());
}

TEST_F(TaskDaoTest, GroupCountsSplitAtNowAndTheNextLocalMidnight)
{
    const qint64 now = ms(test::localTime(2025, 1, 31, 15, 0));
    const qint64 midnight = ms(test::localTime(2025, 2, 1));
    EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s, now), (ReviewGroupCounts{0, 0, 0}));

    struct Case { const char* id; Json due; };
    // Overdue means strictly before now. Today runs from now itself to the last millisecond before
    // midnight, and a task without a due time counts as later, which gives 1, 2 and 3.
    const Case cases[] = {
        {"overdue", now - 1}, {"now", now}, {"before-midnight", midnight - 1}, {"midnight", midnight},
        {"never", nullptr}, {"next-week", midnight + 6 * 86'400'000LL},
    };
    for (const Case& c : cases)
        insertRow("user_plan_task", taskRow({{"id", c.id}, {"next_review_time", c.due}}));
    insertRow("user_plan_task", taskRow({{"id", "deleted"}, {"next_review_time", now - 5}, {"delete_time", 1}}));

    const ReviewGroupCounts counts = TaskDao::getReviewGroupCounts(u"u1"_s, now);
    EXPECT_EQ(counts.overdueCount, 1);
    EXPECT_EQ(counts.todayCount, 2);
    EXPECT_EQ(counts.laterCount, 3);
    // Without an explicit time the application clock counts.
    m_clock->set(test::localTime(2025, 2, 1, 0, 0));
    // At midnight three rows have become overdue, only the one due at that instant is today's, and
    // the unscheduled and next-week rows stay later. The braces therefore list later, overdue,
    // today.
    EXPECT_EQ(TaskDao::getReviewGroupCounts(u"u1"_s), (ReviewGroupCounts{2, 3, 1}));
}

TEST_F(TaskDaoTest, SaveTasksInsertsNewRowsAndUpdatesExistingOnesInOneTransaction)
{
    insertRow("user_plan_task", taskRow({{"id", "old"}, {"version", 1}}));
    // Only ids that were not in the table are returned; "old" is updated in place and left out of
    // the list.
    const QStringList inserted = TaskDao::saveTasksToDb({taskRow({{"id", "new"}}), taskRow({{"id", "old"}, {"version", 2}})});
    EXPECT_EQ(inserted, QStringList{u"new"_s});
    EXPECT_EQ(taskColumns("old")["version"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_plan_task"), 2);

    // A failing row (NOT NULL folder_id) stores nothing of its batch.
    EXPECT_ANY_THROW((void)TaskDao::saveTasksToDb({taskRow({{"id", "third"}}),
                                                   taskRow({{"id", "bad"}, {"folder_id", nullptr}})}));
    // The valid row "third" came first in its batch, so a count still at 2 shows that it was
    // rolled back.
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
    EXPECT_EQ(TaskDao::getTaskById(u"u1"_s, u"b"_s)->deleteTime, 7);   // by id, deleted rows too
    const QStringList notes{u"n1"_s, u"n2"_s, u"n3"_s};
    // n2 has only a deleted task and gets no entry, which leaves n1 and n3.
    EXPECT_EQ(TaskDao::getTasksByFolderIds(u"u1"_s, notes).keys().size(), 2);
    QStringList ids = TaskDao::getTaskIdsByFolderIds(u"u1"_s, notes);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"a"_s, u"c"_s}));

    TaskDao::batchSoftDeleteTasksByFolderIds(u"u1"_s, notes, 100);
    EXPECT_EQ(taskColumns("a")["delete_time"], 100);
    // The 100 passed in is the deletion time alone; update_time does not take it.
    EXPECT_EQ(taskColumns("a")["update_time"], 1000);
    EXPECT_EQ(taskColumns("b")["delete_time"], 7);   // the first deletion time stays
    EXPECT_TRUE(taskColumns("d")["delete_time"].is_null());

    // Row a is already soft-deleted, and that does not keep hard deletion from removing it.
    TaskDao::batchHardDelete(u"u1"_s, {u"a"_s, u"d"_s});
    EXPECT_TRUE(taskColumns("a").is_null());
    EXPECT_FALSE(taskColumns("d").is_null());   // another user's row
    EXPECT_EQ(TaskDao::repairNullUserId(u"u1"_s), 0);
}

TEST_F(TaskDaoTest, HotQueriesUseTheirIndexes)
{
    // Joins the detail text of the plan rows. SQLite explains a statement without running it, so
    // the tables may be empty.
    const auto plan = [](const QString& sql, const platform::SqlArgs& args) {
        QString text;
        for (const Json& row : DatabaseService::rawQuery(u"EXPLAIN QUERY PLAN "_s + sql, args))
            text += QString::fromStdString(row["detail"].get<std::string>()) + u'\n';
        return text;
    };
    const QString pending = plan(TaskDao::pendingStatement(), {"u1", 50, 0});
    EXPECT_TRUE(pending.contains(u"idx_user_plan_task_pending"_s)) << pending.toStdString();
    // SQLite names a TEMP B-TREE when it must sort by itself, so its absence shows that the index
    // delivers the page order.
    EXPECT_FALSE(pending.contains(u"TEMP B-TREE"_s)) << pending.toStdString();

    const QString byNote = plan(u"SELECT id FROM user_plan_task WHERE user_id = ? AND folder_id IN (?,?) "
                                "AND delete_time IS NULL"_s,
                                {"u1", "n1", "n2"});
    EXPECT_TRUE(byNote.contains(u"idx_user_plan_task_user_folder"_s)) << byNote.toStdString();
}

} // namespace
} // namespace bw
