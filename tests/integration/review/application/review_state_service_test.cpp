// The review holders over the repository the application builds, against the
// loopback fake service.
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/review/application/review_notifier.h"
#include "app/features/review/application/review_repository_provider.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/core/network/sync_check_service.h"
#include "platform/state/worker_pool.h"
#include "tests/support/network/service_client_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Signs a user in at the fake service and lets the holders read their repository from the provider
// scope, as the application does. The work runs on the shared worker pool, so tests wait for a
// visible effect and not for a call to return.
class ReviewStateServiceTest : public test::ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        m_userId = QString::fromStdString(signIn().userId);
        // Replaces the connectivity check with one that reports wifi, whatever network the machine
        // running the test has.
        m_scope.overrideWithValue(syncCheckServiceProvider,
                                  std::make_shared<SyncCheckService>(
                                      m_credentials, Connectivity{[] { return std::vector<QString>{u"wifi"_s}; }, {}}));
    }
    void TearDown() override
    {
        // Jobs still running on the shared pool must end before the base fixture takes down what
        // they use.
        platform::workerPool().waitForDone();
        ServiceClientTest::TearDown();
    }

    [[nodiscard]] size_t requests(const std::string& method, const std::string& prefix) const
    {
        // Comparing rfind(prefix, 0) with 0 looks at the start of the path only, so calls to paths
        // below the prefix count too.
        size_t n = 0;
        for (const auto& r : m_fake.requests())
            n += r.method == method && r.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    [[nodiscard]] static qint64 journalRows()
    {
        // Counts TASK rows only: a grading may journal other entity types, and these do not keep
        // the count above zero. COUNT returns one row even for an empty table, so front is valid.
        return DatabaseService::rawQuery(u"SELECT COUNT(*) AS n FROM sync_items WHERE entity_type = 'TASK'"_s)
            .front()["n"]
            .get<qint64>();
    }

    QString m_userId;
};

TEST_F(ReviewStateServiceTest, ANewTaskAndItsGradingReachTheService)
{
    ReviewTaskGateway gateway{{.currentUserId = [this] { return m_userId; },
                               .repository = [this] { return m_scope.readShared(reviewRepositoryProvider); }}};
    // The function passed last runs what it is handed at once, on the same thread.
    ReviewNotifier notifier{
        {.currentUserId = [this] { return m_userId; },
         .repository =
             [this] { return std::shared_ptr<ReviewRepository>(m_scope.readShared(reviewRepositoryProvider)); }},
        [](std::function<void()> done) { done(); }};

    ReviewPlan plan;
    plan.id = u"fixed"_s;
    bool created = false;
    gateway.createTaskForNote(u"n1"_s, plan, [&created] { created = true; });
    // qWaitFor keeps the event loop running meanwhile, which callbacks posted to this thread need.
    ASSERT_TRUE(QTest::qWaitFor([&created] { return created; }, 30'000));
    // The fake records a request before the client has handled its reply, so the count alone would
    // be too early. The journal row going away shows that the success was taken in.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return requests("POST", "/api/review/tasks") == 1 && journalRows() == 0; }, 30'000));

    // The creation callback delivers no id, so the task is looked up by the note it was made for.
    const auto task = m_scope.read(reviewRepositoryProvider).getTaskByFolderId(m_userId, u"n1"_s);
    ASSERT_TRUE(task.has_value());
    bool graded = false;
    EXPECT_TRUE(notifier.completeTaskWithGrade(*task->id, 3, [&graded] { graded = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&graded] { return graded; }, 30'000));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return requests("PUT", "/api/review/tasks") == 1 && journalRows() == 0; }, 30'000));
}

} // namespace
} // namespace bw
