#include "app/features/review/application/pending_tasks_notifier.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/support/review/review_state_fixture.h"

namespace bw {
namespace {

using test::Json;
using namespace Qt::StringLiterals;

class PendingTasksNotifierTest : public test::ReviewStateTest
{
protected:
    // Tasks "t000", "t001", ... due one minute apart, the first `overdue` of
    // them before the application clock's now, the rest later today.
    void insertTasks(int count, int overdue = 0, int first = 0)
    {
        const qint64 now = appNow();
        DatabaseService::transaction([&](platform::Transaction&) {
            for (int i = first; i < first + count; ++i) {
                const std::string id = QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')).toStdString();
                const qint64 due = i - first < overdue ? now - 3'600'000 + i * 60'000 : now + 60'000 + i * 60'000;
                insertRow("user_plan_task", taskRow({{"id", id}, {"folder_id", "n" + id}, {"next_review_time", due}}));
            }
        });
    }

    static QStringList ids(const PendingTasksState& s)
    {
        QStringList out;
        for (const ReviewTaskVO& item : s.items)
            out << item.id.value_or(QString());
        return out;
    }

    PendingTasksNotifier m_notifier{access()};
};

TEST_F(PendingTasksNotifierTest, ANewerLoadWinsOverAnOlderOneThatEndsLater)
{
    EXPECT_TRUE(m_notifier.state().isLoading); // until the first load completes
    insertTasks(2, 1);
    auto gate = keep(m_gated->gateNextPage());
    bool olderDone = false;
    m_notifier.loadPendingTasks([&olderDone] { olderDone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate->entered.load(); }, 30'000));

    // A page load while the full load runs is refused without a read.
    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.loadMorePendingTasks(done, failed); }), u""_s);
    EXPECT_EQ(m_gated->pageReads, 1);

    insertTasks(1, 1, 2);
    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.loadPendingTasks(done, failed); }), u""_s);
    EXPECT_EQ(ids(m_notifier.state()), (QStringList{u"t000"_s, u"t002"_s, u"t001"_s}));
    EXPECT_EQ(m_notifier.state().overdueCount, 2);
    EXPECT_EQ(m_notifier.state().todayCount, 1);

    QSignalSpy changes(&m_notifier, &PendingTasksNotifier::stateChanged);
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&olderDone] { return olderDone; }, 30'000));
    EXPECT_TRUE(changes.isEmpty()); // the older page of two tasks is dropped
    EXPECT_EQ(m_notifier.state().items.size(), 3);
    EXPECT_FALSE(m_notifier.state().isLoading);
}

TEST_F(PendingTasksNotifierTest, PagesOfFiftyAddOnlyTasksNotListedYet)
{
    insertTasks(50);
    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.loadPendingTasks(done, failed); }), u""_s);
    EXPECT_EQ(m_notifier.state().items.size(), 50);
    EXPECT_TRUE(m_notifier.state().hasMore);
    EXPECT_EQ(m_notifier.state().todayCount, 50);

    // Eleven more, and one due before all of them, which shifts the order by one:
    // the next page repeats the last task already listed.
    insertTasks(11, 0, 50);
    insertRow("user_plan_task", taskRow({{"id", "early"}, {"folder_id", "ne"}, {"next_review_time", appNow() - 1}}));
    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.loadMorePendingTasks(done, failed); }), u""_s);
    const QStringList listed = ids(m_notifier.state());
    EXPECT_EQ(listed.size(), 61);
    EXPECT_EQ(listed.count(u"t049"_s), 1);
    EXPECT_EQ(listed.back(), u"t060"_s);
    EXPECT_FALSE(listed.contains(u"early"_s)); // it sorts before the loaded pages
    EXPECT_FALSE(m_notifier.state().hasMore);
    EXPECT_EQ(m_notifier.state().todayCount, 50); // counts wait for the next full load

    // Nothing more to read: the call does not reach the repository.
    const int reads = m_gated->pageReads;
    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.loadMorePendingTasks(done, failed); }), u""_s);
    EXPECT_EQ(m_gated->pageReads, reads);
}

TEST_F(PendingTasksNotifierTest, TheNextPageStartsAfterTheLastRowListedEvenWhenRowsMove)
{
    // The repository itself, which reads the next page after the last row listed.
    PendingTasksNotifier notifier{
        {.currentUserId = [this] { return m_userId; }, .repository = [this] { return m_repo; }}};
    insertTasks(60);
    EXPECT_EQ(await([&](auto done, auto failed) { notifier.loadPendingTasks(done, failed); }), u""_s);
    ASSERT_EQ(notifier.state().items.size(), 50);

    // A listed task moves behind the others, as a grading does: by position the
    // next page would start one row late and never list t050.
    DatabaseService::database().execute(u"UPDATE user_plan_task SET next_review_time = ? WHERE id = 't010'"_s,
                                        {appNow() + 86'400'000});
    EXPECT_EQ(await([&](auto done, auto failed) { notifier.loadMorePendingTasks(done, failed); }), u""_s);
    const QStringList listed = ids(notifier.state());
    EXPECT_EQ(listed.size(), 60);
    EXPECT_EQ(listed.mid(50),
              (QStringList{u"t050"_s, u"t051"_s, u"t052"_s, u"t053"_s, u"t054"_s, u"t055"_s, u"t056"_s, u"t057"_s,
                           u"t058"_s, u"t059"_s}));
    EXPECT_FALSE(notifier.state().hasMore);
}

TEST_F(PendingTasksNotifierTest, ExactlyFiftyTasksEndWithAnEmptyPage)
{
    insertTasks(50);
    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.loadPendingTasks(done, failed); }), u""_s);
    ASSERT_TRUE(m_notifier.state().hasMore);
    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.loadMorePendingTasks(done, failed); }), u""_s);
    EXPECT_EQ(m_notifier.state().items.size(), 50);
    EXPECT_FALSE(m_notifier.state().hasMore);
    EXPECT_FALSE(m_notifier.state().isLoading);
}

TEST_F(PendingTasksNotifierTest, AFailedLoadKeepsTheListAndClearsLoading)
{
    insertTasks(3, 1);
    EXPECT_EQ(await([this](auto done, auto failed) { m_notifier.loadPendingTasks(done, failed); }), u""_s);
    DatabaseService::database().execute(u"DROP TABLE user_plan_task"_s);

    EXPECT_NE(await([this](auto done, auto failed) { m_notifier.loadPendingTasks(done, failed); }), u""_s);
    EXPECT_EQ(m_notifier.state().items.size(), 3);
    EXPECT_EQ(m_notifier.state().overdueCount, 1);
    EXPECT_EQ(m_notifier.state().todayCount, 2);
    EXPECT_FALSE(m_notifier.state().isLoading);
}

} // namespace
} // namespace bw
