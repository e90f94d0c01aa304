/*
 * Runs the review task gateway against a test database and checks the task rows it leaves behind.
 * The fixture stores two plans and two trained tasks, each test passes one or more gateway calls
 * through await, and the resulting rows are read back with a direct query rather than through the
 * gateway. The gateway reports its outcome through a pair of callbacks, which await turns into a
 * text that is empty on success. Rows are looked up by note, so a test sees the one live task of
 * that note whatever its task id is.
 */
#include "app/features/review/application/review_task_gateway.h"

#include <gtest/gtest.h>

#include "tests/support/review/review_state_fixture.h"

namespace bw {
namespace {

using test::Json;
using namespace Qt::StringLiterals;

constexpr qint64 liveDue = 1'738'400'000'000;

class ReviewTaskGatewayTest : public test::ReviewStateTest
{
protected:
    void SetUp() override
    {
        ReviewStateTest::SetUp();
        insertRow("plans", planRow({{"id", "fix"}, {"plan_type", "ebbinghaus"}}));
        insertRow("plans", planRow({{"id", "s2"}, {"plan_type", "sm19"}}));
        // Two notes with a trained FSRS-7 task each.
        for (const char* note : {"n1", "n2"})
            insertRow("user_plan_task",
                      taskRow({{"id", std::string("t_") + note},
                               {"folder_id", note},
                               {"stability", 7.5},
                               {"difficulty", 4.2},
                               {"review_count", 3},
                               {"current_stage", 2},
                               {"last_review_time", 5},
                               {"next_review_time", liveDue},
                               {"version", 2}}));
    }

    // Sets just the id and the type; the other fields keep their defaults, so what the gateway
    // picks can rest on these two alone.
    static ReviewPlan plan(const char* id, const char* type)
    {
        ReviewPlan p;
        p.id = QString::fromLatin1(id);
        p.planType = QString::fromLatin1(type);
        return p;
    }

    // Gives a null Json both when the note has no live task and when it has more than one. A
    // non-null result therefore also proves that the note has a single live task.
    static Json taskOf(const char* note)
    {
        const platform::Rows rows = DatabaseService::query(
            u"user_plan_task"_s, {.where = u"folder_id = ? AND delete_time IS NULL"_s, .whereArgs = {note}});
        return rows.size() == 1 ? rows.front() : Json();
    }

    // Op takes the done and failure callbacks that await supplies; a template is needed because
    // the callers pass generic lambdas.
    template <typename Op>
    void expectDone(Op op)
    {
        EXPECT_EQ(await(op), u""_s);
    }

    // The lambdas read the user and the repository at each call. The gateway is built before SetUp
    // runs, so copies taken here would miss values assigned later.
    ReviewTaskGateway m_gateway{
        {.currentUserId = [this] { return m_userId; }, .repository = [this] { return m_repo; }}};
};

TEST_F(ReviewTaskGatewayTest, NewTasksTakeTheirAlgorithmFromThePlanType)
{
    expectDone([this](auto d, auto f) { m_gateway.createTaskForNote(u"n3"_s, plan("fix", "ebbinghaus"), d, f); });
    expectDone([this](auto d, auto f) { m_gateway.createTaskForNote(u"n4"_s, plan("s2", "sm19"), d, f); });
    expectDone([this](auto d, auto f) { m_gateway.createTaskForNote(u"n1"_s, plan("fix", "ebbinghaus"), d, f); });

    struct Case
    {
        const char* note;
        const char* planId;
        qint64 algorithm;
        double stability;
        bool dueNow;
    };
    // n3 and n4 start without a task. n1 already has one with stability 7.5, so finding 7.5
    // instead of the fresh 1.0 shows that creating again reused the memory.
    const Case cases[] = {
        {"n3", "fix", 1, 1.0, true},                   // fixed stages are scheduled by FSRS-7
        {"n4", "u1_plan_sm19_default", 0, 3.0, false}, // any SM-19 plan means the system plan
        {"n1", "fix", 1, 7.5, true},                   // the live task keeps its memory, due now
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const Json row = taskOf(c.note);
        ASSERT_FALSE(row.is_null());
        EXPECT_EQ(row["plan_id"], c.planId);
        EXPECT_EQ(row["algorithm_type"], c.algorithm);
        EXPECT_EQ(row["stability"], c.stability);
        // For the SM-19 task the check stops at an integer being stored; its exact due time is not
        // pinned here.
        if (c.dueNow)
            EXPECT_EQ(row["next_review_time"], appNow());
        else
            EXPECT_TRUE(row["next_review_time"].is_number_integer());
    }
}

TEST_F(ReviewTaskGatewayTest, ASecondSm19TaskForANoteChangesNothing)
{
    // Comparing the whole row also covers version and due time, so even a write that only raised
    // the version would fail.
    const Json before = taskOf("n1");
    expectDone([this](auto d, auto f) { m_gateway.createSm19Task(u"n1"_s, d, f); });
    EXPECT_EQ(taskOf("n1"), before);
}

TEST_F(ReviewTaskGatewayTest, SwitchingPlansKeepsTheDueTime)
{
    expectDone([this](auto d, auto f) { m_gateway.switchTaskPlan(u"n1"_s, plan("fix", "ebbinghaus"), d, f); });
    expectDone([this](auto d, auto f) { m_gateway.switchTaskPlan(u"n2"_s, plan("s2", "sm19"), d, f); });
    expectDone([this](auto d, auto f) { m_gateway.switchTaskPlan(u"n9"_s, plan("fix", "ebbinghaus"), d, f); });

    struct Case
    {
        const char* note;
        const char* planId;
        qint64 algorithm;
        double stability;
        double difficulty;
        qint64 reviews;
        bool dueAsBefore;
    };
    // Both existing tasks start at stability 7.5, difficulty 4.2 and 3 reviews. n1 keeps them,
    // while n2 drops to 3.0, 0.3 and 0. Unlike creation, switching to an SM-19 plan stores the id
    // that was passed in, s2, not the system plan's.
    const Case cases[] = {
        {"n1", "fix", 1, 7.5, 4.2, 3, true},  // same family: memory kept
        {"n2", "s2", 0, 3.0, 0.3, 0, true},   // other family: memory afresh
        {"n9", "fix", 1, 1.0, 5.0, 0, false}, // no task yet: a new one, due now
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const Json row = taskOf(c.note);
        ASSERT_FALSE(row.is_null());
        EXPECT_EQ(row["plan_id"], c.planId);
        EXPECT_EQ(row["algorithm_type"], c.algorithm);
        EXPECT_EQ(row["stability"], c.stability);
        EXPECT_EQ(row["difficulty"], c.difficulty);
        EXPECT_EQ(row["review_count"], c.reviews);
        // Stage and last review time are cleared even where the memory is kept: n1 goes from stage
        // 2 to 0 and from time 5 to null.
        EXPECT_EQ(row["current_stage"], 0);
        EXPECT_TRUE(row["last_review_time"].is_null());
        EXPECT_EQ(row["next_review_time"], c.dueAsBefore ? liveDue : appNow());
    }
    // The stored version was 2, so one switch raises it by exactly one.
    EXPECT_EQ(taskOf("n1")["version"], 3);
}

TEST_F(ReviewTaskGatewayTest, WithoutADueTimeOneNoteOrManyAreDueAtOnce)
{
    expectDone([this](auto d, auto f) { m_gateway.saveOrUpdateByFolderId(u"n5"_s, 0, std::nullopt, u"s2"_s, d, f); });
    expectDone([this](auto d, auto f) {
        m_gateway.saveOrUpdateByFolderIds({u"n6"_s, u"n7"_s}, 0, std::nullopt, u"s2"_s, d, f);
    });
    EXPECT_EQ(taskOf("n5")["next_review_time"], appNow());
    for (const char* note : {"n6", "n7"}) {
        SCOPED_TRACE(note);
        EXPECT_TRUE(taskOf(note)["next_review_time"].is_number_integer());
        EXPECT_EQ(taskOf(note)["algorithm_type"], 0);
    }
    // A given time is stored as given.
    expectDone([this](auto d, auto f) { m_gateway.saveOrUpdateByFolderId(u"n5"_s, 1, 42, u"fix"_s, d, f); });
    // taskOf finds a row only if it is the sole live one, so 42 also shows that the second save
    // left no duplicate for n5.
    EXPECT_EQ(taskOf("n5")["next_review_time"], 42);
}

TEST_F(ReviewTaskGatewayTest, RepositoryFailuresReachTheCaller)
{
    // With the table gone the repository call must fail, and the error has to arrive as text
    // through the callback. The wording is left open because it comes from the database.
    DatabaseService::database().execute(u"DROP TABLE user_plan_task"_s);
    EXPECT_NE(await([this](auto d, auto f) { m_gateway.createTaskForNote(u"n3"_s, plan("fix", "ebbinghaus"), d, f); }),
              u""_s);
}

} // namespace
} // namespace bw
