/*
 * Checks how saving, switching plans, creating a first SM-19 task and cancelling reviews change
 * the stored task rows and the sync journal together. Rows go straight into the tables through
 * insertRow, m_repo is called, and the outcome is read back from the tables, the journal or
 * TaskDao. The repository stamps its times from m_systemNow, so they can be compared exactly. The
 * journal grows over a whole test, which is why the checks on it compare the full list of entries.
 */
#include "app/features/review/data/review_repository_impl.h"

#include <gtest/gtest.h>

#include "app/features/review/data/task_dao.h"
#include "tests/support/review/review_repository_fixture.h"

namespace bw {
namespace {

using test::JournalRow;
using test::Json;
using test::ms;
using namespace Qt::StringLiterals;

class ReviewTasksTest : public test::LocalReviewRepositoryTest
{
protected:
    // The note argument becomes the folderId. No due time is set, so the saves show what the
    // repository stores in its place, and the fixed time 5 tells a kept createTime from an
    // overwritten updateTime.
    static ReviewTask task(const char* id, const char* note)
    {
        ReviewTask t;
        t.id = QString::fromLatin1(id);
        t.userId = u"u1"_s;
        t.planId = u"p1"_s;
        t.folderId = QString::fromLatin1(note);
        t.createTime = 5;
        t.updateTime = 5;
        return t;
    }
};

TEST_F(ReviewTasksTest, SaveTaskStoresNoDueTimeAsNullAndJournalsCreateOrUpdate)
{
    m_repo.saveTask(u"u1"_s, task("new", "n1"));
    EXPECT_TRUE(taskColumns("new")["next_review_time"].is_null());
    insertRow("user_plan_task", taskRow({{"id", "old"}}));
    ReviewTask old = task("old", "n2");
    old.version = 2;
    m_repo.saveTask(u"u1"_s, old);
    EXPECT_EQ(taskColumns("old")["version"], 2);
    EXPECT_EQ(journal(), (std::vector<JournalRow>{{"TASK", "new", "CREATE"}, {"TASK", "old", "UPDATE"}}));
}

TEST_F(ReviewTasksTest, SaveTasksStoresTheBatchTimeAndJournalsEachTask)
{
    insertRow("user_plan_task", taskRow({{"id", "a"}}));
    insertRow("user_plan_task", taskRow({{"id", "c"}}));
    // Rows a and c exist beforehand and b does not, so the mixed batch journals UPDATE, CREATE,
    // UPDATE in the order given. A task without a due time gets the batch time here, whereas
    // saveTask stores null.
    m_repo.saveTasks(u"u1"_s, {task("a", "n1"), task("b", "n2"), task("c", "n3")});
    const qint64 t = ms(m_systemNow);
    const Json b = taskColumns("b");
    EXPECT_EQ(b["next_review_time"], t); // due at once
    EXPECT_EQ(b["update_time"], t);
    EXPECT_EQ(b["create_time"], 5);
    EXPECT_EQ(b["user_id"], "u1");
    EXPECT_EQ(taskColumns("a")["folder_id"], "n1");
    EXPECT_EQ(journal(),
              (std::vector<JournalRow>{{"TASK", "a", "UPDATE"}, {"TASK", "b", "CREATE"}, {"TASK", "c", "UPDATE"}}));
    const platform::Rows data = DatabaseService::rawQuery(u"SELECT data FROM sync_items WHERE entity_id = 'b'"_s);
    EXPECT_EQ(Json::parse(data.front()["data"].get<std::string>())["nextReviewTime"], t); // what was stored
}

TEST_F(ReviewTasksTest, PlanSwitchKeepsOrResetsTheMemory)
{
    insertRow("user_plan_task",
              taskRow({{"id", "fs"},
                       {"folder_id", "n1"},
                       {"stability", 12.5},
                       {"difficulty", 6.0},
                       {"stability_fast", 9.0},
                       {"review_count", 4},
                       {"lapse_count", 1},
                       {"last_grade", 3},
                       {"current_stage", 2},
                       {"version", 3},
                       {"last_review_time", 100}}));
    // Called with algorithm 1, the switch keeps the memory (stability 12.5, 4 reviews) but sets
    // the stage back to 0 and clears the last review time. The version rises by one, from 3 to 4.
    m_repo.saveOrUpdateByFolderId(u"u1"_s, 1, u"n1"_s, 777, u"p2"_s);
    Json row = taskColumns("fs");
    EXPECT_EQ(row["stability"], 12.5);
    EXPECT_EQ(row["review_count"], 4);
    EXPECT_EQ(row["current_stage"], 0);
    EXPECT_TRUE(row["last_review_time"].is_null());
    EXPECT_EQ(row["next_review_time"], 777);
    EXPECT_EQ(row["plan_id"], "p2");
    EXPECT_EQ(row["version"], 4);

    // After the call with 1, a 2 counts as a change of algorithm, so the memory starts again at
    // 1.0 and 5.0 with no reviews. The row itself stays, and with it create_time.
    m_repo.saveOrUpdateByFolderId(u"u1"_s, 2, u"n1"_s, std::nullopt, u"p3"_s); // anything but 0 is FSRS-7
    row = taskColumns("fs");
    EXPECT_EQ(row["stability"], 1.0);
    EXPECT_EQ(row["difficulty"], 5.0);
    EXPECT_TRUE(row["stability_fast"].is_null());
    EXPECT_EQ(row["review_count"], 0);
    EXPECT_EQ(row["last_grade"], -1);
    EXPECT_EQ(row["create_time"], 1000);
    EXPECT_EQ(row["version"], 5);

    m_repo.saveOrUpdateByFolderId(u"u1"_s, 0, u"n1"_s, 5, u"sm"_s);
    row = taskColumns("fs");
    EXPECT_EQ(row["stability"], 3.0); // no score stored
    EXPECT_EQ(row["difficulty"], 0.3);

    m_repo.deleteTasksByFolderIds(u"u1"_s, {u"n1"_s});
    // The task of n1 is cancelled and n2 has none, so both notes get fresh rows. With no due time
    // given, n2 is due at once.
    m_repo.saveOrUpdateByFolderIds(u"u1"_s, 1, {u"n1"_s, u"n2"_s}, std::nullopt, u"p1"_s);
    const QHash<QString, ReviewTask> live = TaskDao::getTasksByFolderIds(u"u1"_s, {u"n1"_s, u"n2"_s});
    ASSERT_EQ(live.size(), 2);
    EXPECT_NE(live[u"n1"_s].id, u"fs"_s); // a cancelled task is not reused
    EXPECT_EQ(live[u"n1"_s].version, 1);
    EXPECT_EQ(live[u"n2"_s].nextReviewTime, ms(m_systemNow));
}

TEST_F(ReviewTasksTest, FirstSm19TaskOnlyForNotesWithoutALiveTask)
{
    insertRow("user_plan_task", taskRow({{"id", "fs"}, {"folder_id", "busy"}}));
    // The refusal must leave no trace: neither a journal entry nor the default plan.
    EXPECT_FALSE(m_repo.createSm19Task(u"u1"_s, u"busy"_s));
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM plans"), 0);

    // The default plan is journaled before the task that points to it. The factor 0.0263401 used
    // below is -ln(0.9) / 4, which makes the first interval about 1 h 54 min.
    const std::optional<ReviewTask> created = m_repo.createSm19Task(u"u1"_s, u"free"_s);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->planId, u"u1_plan_sm19_default"_s);
    EXPECT_EQ(created->algorithmType, 0);
    EXPECT_DOUBLE_EQ(created->stability, 3.0);
    EXPECT_DOUBLE_EQ(created->difficulty, 0.3);
    EXPECT_EQ(created->id->size(), 32);
    // Stability 3 at k = 4 and R = 0.9: 3 × 0.0263401 days after the system clock's now.
    EXPECT_NEAR(static_cast<double>(*created->nextReviewTime - ms(m_systemNow)) / 86'400'000.0, 0.0790204, 1e-6);
    EXPECT_EQ(TaskDao::getTaskByFolderId(u"u1"_s, u"free"_s), created);
    EXPECT_EQ(journal(),
              (std::vector<JournalRow>{{"PLAN", "u1_plan_sm19_default", "CREATE"},
                                       {"TASK", created->id->toStdString(), "CREATE"}}));
}

TEST_F(ReviewTasksTest, CancellingReviewsSoftDeletesTasksAndLogsWithOneTime)
{
    insertRow("user_plan_task", taskRow({{"id", "a"}, {"folder_id", "n1"}}));
    insertRow("user_plan_task", taskRow({{"id", "b"}, {"folder_id", "n2"}}));
    insertRow("review_log",
              {{"id", "l1"},
               {"user_id", "u1"},
               {"task_id", "a"},
               {"folder_id", "n1"},
               {"algorithm_type", 1},
               {"grade", 3},
               {"review_time", 1},
               {"create_time", 1},
               {"update_time", 1}});
    m_repo.deleteTasksByFolderIds(u"u1"_s, {u"n3"_s});
    EXPECT_TRUE(journal().empty());

    m_repo.deleteTasksByFolderIds(u"u1"_s, {u"n1"_s, u"n2"_s});
    const qint64 t = ms(m_systemNow);
    EXPECT_EQ(taskColumns("a")["delete_time"], t);
    EXPECT_EQ(taskColumns("b")["delete_time"], t);
    EXPECT_EQ(DatabaseService::rawQuery(u"SELECT delete_time FROM review_log"_s).front()["delete_time"], t);
    // The two tasks may be journaled in either order, so the entries are sorted first. The review
    // log gets the same deletion time but no journal entry.
    std::vector<JournalRow> rows = journal();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<JournalRow>{{"TASK", "a", "DELETE"}, {"TASK", "b", "DELETE"}}));
    EXPECT_TRUE(m_repo.getPendingTasksWithNotes(u"u1"_s, 50, 0).isEmpty());
    EXPECT_EQ(m_repo.getReviewGroupCounts(u"u1"_s), (ReviewGroupCounts{0, 0, 0}));
}

} // namespace
} // namespace bw
