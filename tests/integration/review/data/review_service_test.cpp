// The review repository's background calls against the loopback fake service.
#include <algorithm>

#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/review/data/plan_api_service.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/data/task_api_service.h"
#include "tests/support/network/service_client_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Builds the repository on a thread pool of its own, with synchronisation allowed. Each test makes
// a change, waits for the pool to empty and then compares the requests the fake recorded with the
// rows left in the journal: a confirmed call removes its row, a failed one leaves it.
class ReviewServiceTest : public test::ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        m_userId = QString::fromStdString(signIn().userId);
        m_repo = std::make_unique<ReviewRepositoryImpl>(
            std::make_shared<TaskApiService>(m_client, base()), std::make_shared<PlanApiService>(m_client, base()),
            ReviewRepositoryOptions{.canSync = [] { return true; }, .pool = &m_pool});
    }
    void TearDown() override
    {
        // Background calls use the client and the database, so they finish before the base fixture
        // is taken down.
        m_pool.waitForDone();
        ServiceClientTest::TearDown();
    }

    void insertTask(const char* id, const char* note)
    {
        // Writes to the table directly and not through the repository, so preparing a task neither
        // journals a change nor sends a request.
        DatabaseService::insert(u"user_plan_task"_s,
                                Json{{"id", id},
                                     {"user_id", m_userId.toStdString()},
                                     {"plan_id", "none"},
                                     {"folder_id", note},
                                     {"create_time", 1},
                                     {"update_time", 1}});
    }
    // (entity_type, operation) of the user's journal rows.
    [[nodiscard]] QStringList journal() const
    {
        // Each entry is type, id and operation separated by spaces, such as "TASK t1 UPDATE", with
        // the oldest row first.
        QStringList out;
        for (const Json& row : DatabaseService::rawQuery(
                 u"SELECT entity_type, entity_id, operation FROM sync_items WHERE user_id = ? ORDER BY rowid"_s,
                 {m_userId.toStdString()}))
            out << QString::fromStdString(row["entity_type"].get<std::string>() + " "
                                          + row["entity_id"].get<std::string>() + " "
                                          + row["operation"].get<std::string>());
        return out;
    }
    [[nodiscard]] std::vector<test::FakeRecordedRequest> requestsTo(const std::string& prefix) const
    {
        std::vector<test::FakeRecordedRequest> out;
        for (const auto& r : m_fake.requests())
            if (r.path.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    QThreadPool m_pool;
    QString m_userId;
    std::unique_ptr<ReviewRepositoryImpl> m_repo;
};

TEST_F(ReviewServiceTest, SystemPlansAreCreatedOnTheServiceAndLeaveNoJournalRows)
{
    m_repo->ensureSystemPlans(m_userId);
    m_pool.waitForDone();
    const auto sent = requestsTo("/api/review/plans");
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& r : sent) {
        EXPECT_EQ(r.method, "POST");
        const Json body = Json::parse(r.body);
        // The stages travel as a string holding their list, not as a JSON array, and the local
        // default flag is not sent.
        EXPECT_TRUE(body["stages"].is_string());
        EXPECT_FALSE(body.contains("isSelectedDefault"));
    }
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(ReviewServiceTest, AGradingReachesTheServiceInTheBackground)
{
    insertTask("t1", "n1");
    m_repo->completeTask(m_userId, u"t1"_s, 3);
    m_pool.waitForDone();
    const auto sent = requestsTo("/api/review/tasks");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PUT");
    // ordered_json keeps the keys in the order they were sent, so the comparison below fixes the
    // order as well as the set: 15 snake_case names, without the user id.
    QStringList keys;
    const Json body = Json::parse(sent[0].body);
    for (const auto& [key, value] : body.items())
        keys << QString::fromStdString(key);
    EXPECT_EQ(
        keys,
        (QStringList{u"id"_s, u"plan_id"_s, u"folder_id"_s, u"current_stage"_s, u"last_review_time"_s,
                     u"next_review_time"_s, u"stability"_s, u"difficulty"_s, u"stability_fast"_s, u"algorithm_type"_s,
                     u"review_count"_s, u"lapse_count"_s, u"last_grade"_s, u"consecutive_successes"_s, u"version"_s}));
    // Only the review log waits for the synchronisation engine.
    ASSERT_EQ(journal().size(), 1);
    EXPECT_TRUE(journal().front().startsWith(u"REVIEW_LOG "_s));
}

TEST_F(ReviewServiceTest, AFailedCallLeavesTheJournalRows)
{
    m_fake.addFault({.kind = test::FakeFault::Kind::fail, .method = "PUT", .pathPattern = "/api/review/tasks"});
    insertTask("t1", "n1");
    // The grading is applied locally whatever the service says: the returned task already counts
    // one review although the PUT fails.
    const ReviewTask next = m_repo->completeTask(m_userId, u"t1"_s, 3);
    m_pool.waitForDone();
    EXPECT_EQ(next.reviewCount, 1);
    // The task change and the review log both remain. Rows come in the order they were written, so
    // the task is in front.
    ASSERT_EQ(journal().size(), 2);
    EXPECT_EQ(journal().front(), u"TASK t1 UPDATE"_s);
}

TEST_F(ReviewServiceTest, NewTasksAreSentWithTheDueTimeTheyWereStoredWith)
{
    // Only "old" has a row beforehand, so the same saveTasks call has to update one task and
    // create the other.
    insertTask("old", "n1");
    ReviewTask fresh;
    fresh.id = u"new"_s;
    fresh.planId = u"p"_s;
    fresh.folderId = u"n2"_s;
    ReviewTask old = fresh;
    old.id = u"old"_s;
    old.folderId = u"n1"_s;
    m_repo->saveTasks(m_userId, {old, fresh});
    m_pool.waitForDone();
    const auto sent = requestsTo("/api/review/tasks");
    ASSERT_EQ(sent.size(), 2u);
    // Picks the creation by its method, since the order in which the two background calls arrive
    // is not relied on.
    const auto created = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(created, sent.end());
    // Creations are sent as an array with camelCase keys, unlike the single snake_case object of
    // an update.
    const Json items = Json::parse(created->body);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["id"], "new");
    // The test sets no due time on the task, so an integer here is the one given to it when it was
    // stored.
    EXPECT_TRUE(items[0]["nextReviewTime"].is_number_integer());
    EXPECT_FALSE(items[0].contains("userId"));
    EXPECT_EQ(items[0].size(), 17u);
    EXPECT_TRUE(journal().isEmpty());
}

// A plan set on a folder changes the tasks of its notes: each reaches the
// service before any synchronisation, and the journal holds nothing after.
// A failed call leaves the journal row for the synchronisation.
TEST_F(ReviewServiceTest, ChangedTasksOfAFolderPlanReachTheServiceInTheBackground)
{
    insertTask("t1", "n1");
    insertTask("t2", "n2");
    m_repo->saveOrUpdateByFolderIds(m_userId, 1, {u"n1"_s, u"n2"_s}, std::nullopt, u"p2"_s);
    m_pool.waitForDone();
    const auto sent = requestsTo("/api/review/tasks");
    ASSERT_EQ(sent.size(), 2u);
    QStringList ids;
    for (const auto& r : sent) {
        EXPECT_EQ(r.method, "PUT");
        const Json body = Json::parse(r.body);
        EXPECT_EQ(body["plan_id"], "p2");
        ids << QString::fromStdString(body["id"].get<std::string>());
    }
    // The calls run in the background and may arrive in either order.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"t1"_s, u"t2"_s}));
    EXPECT_TRUE(journal().isEmpty());

    // The fault is added only now, so the first change has gone through and the one row found
    // below belongs to this change alone.
    m_fake.addFault({.kind = test::FakeFault::Kind::fail, .method = "PUT", .pathPattern = "/api/review/tasks"});
    m_repo->saveOrUpdateByFolderIds(m_userId, 1, {u"n1"_s}, std::nullopt, u"p3"_s);
    m_pool.waitForDone();
    EXPECT_EQ(journal(), QStringList{u"TASK t1 UPDATE"_s});
}

TEST_F(ReviewServiceTest, DeletionsSendTheIdAsOneSegmentAndStopAtTheFirstFailure)
{
    // The slash and the question mark would split the path or start a query if the id were put
    // into the URL unescaped.
    insertTask("a/b?c", "n1");
    m_repo->deleteTasksByFolderIds(m_userId, {u"n1"_s});
    m_pool.waitForDone();
    auto sent = requestsTo("/api/review/tasks/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].path, "/api/review/tasks/a/b?c"); // decoded by the fake: it arrived whole
    EXPECT_TRUE(journal().isEmpty());

    // Forgets the first deletion, so the count below covers the second round only.
    m_fake.clearRequests();
    m_fake.addFault({.kind = test::FakeFault::Kind::fail, .method = "DELETE"});
    insertTask("x1", "n2");
    insertTask("x2", "n3");
    m_repo->deleteTasksByFolderIds(m_userId, {u"n2"_s, u"n3"_s});
    m_pool.waitForDone();
    // One request for two tasks: the first deletion fails and the second is not tried. Both rows
    // stay in the journal for the synchronisation.
    EXPECT_EQ(requestsTo("/api/review/tasks/").size(), 1u);
    EXPECT_EQ(journal().size(), 2);
}

} // namespace
} // namespace bw
