/*
 * Runs review state code over the real local repository while a test holds chosen reads halfway.
 * GatedReviewRepository forwards to the real one, counts page reads and completions, and stops a
 * plan or page read at a gate if one is armed. ReviewStateTest hands out the user id and that
 * wrapper through access(). A test arms a gate, gives it to keep(), starts the read and opens the
 * gate when it is ready.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QTest>
#include <QThreadPool>

#include "app/features/review/application/review_state_access.h"
#include "app/features/review/data/review_repository_impl.h"
#include "platform/state/worker_pool.h"
#include "tests/support/gate.h"
#include "tests/support/review/review_data_fixture.h"

namespace bw::test {

// The real repository, with a gate the next page or plan read waits at, a
// count of page reads, and system plans that can be left alone.
class GatedReviewRepository final : public ReviewRepository
{
public:
    explicit GatedReviewRepository(std::shared_ptr<ReviewRepositoryImpl> real)
        : m_real(std::move(real))
    {
    }

    QList<ReviewPlan> getAllPlans(const QString& userId) override
    {
        // The read comes before the wait, so a list held at the gate shows the database as it was
        // then, without changes made meanwhile.
        auto plans = m_real->getAllPlans(userId);
        waitAt(m_planGate);
        return plans;
    }
    void ensureSystemPlans(const QString& userId) override
    {
        if (ensuresSystemPlans)
            m_real->ensureSystemPlans(userId);
    }
    void savePlan(const QString& userId, const ReviewPlan& plan) override { m_real->savePlan(userId, plan); }
    void setDefaultPlan(const QString& userId, const QString& planId) override
    {
        m_real->setDefaultPlan(userId, planId);
    }
    ReviewTask completeTask(const QString& userId, const QString& taskId, int grade) override
    {
        // Counted before the real call, so a completion that throws counts as well.
        ++completions;
        return m_real->completeTask(userId, taskId, grade);
    }
    void saveTask(const QString& userId, const ReviewTask& task) override { m_real->saveTask(userId, task); }
    void saveTasks(const QString& userId, const QList<ReviewTask>& tasks) override { m_real->saveTasks(userId, tasks); }
    std::optional<ReviewTask> getTaskByFolderId(const QString& userId, const QString& noteId) override
    {
        return m_real->getTaskByFolderId(userId, noteId);
    }
    QList<ReviewTaskVO> getPendingTasksWithNotes(const QString& userId, int limit, int offset) override
    {
        // Counted before the wait, so a test can see the number rise while the page is still held
        // at the gate.
        ++pageReads;
        auto page = m_real->getPendingTasksWithNotes(userId, limit, offset);
        waitAt(m_pageGate);
        return page;
    }
    ReviewGroupCounts getReviewGroupCounts(const QString& userId) override
    {
        return m_real->getReviewGroupCounts(userId);
    }
    void deleteTasksByFolderIds(const QString& userId, const QStringList& noteIds) override
    {
        m_real->deleteTasksByFolderIds(userId, noteIds);
    }
    int repairNullUserIds(const QString& userId) override { return m_real->repairNullUserIds(userId); }

    // The next page read (plan read) waits at the returned gate.
    std::shared_ptr<Gate> gateNextPage() { return arm(m_pageGate); }
    std::shared_ptr<Gate> gateNextPlans() { return arm(m_planGate); }

    // Atomic, because the test thread uses these while workers may be inside the repository.
    std::atomic<bool> ensuresSystemPlans = true;
    std::atomic<int> pageReads = 0;
    std::atomic<int> completions = 0;

private:
    std::shared_ptr<Gate> arm(std::shared_ptr<Gate>& slot)
    {
        // Arming the same slot again before a read replaces the earlier gate, and the next read
        // waits only at the new one.
        std::scoped_lock lock(m_mutex);
        slot = std::make_shared<Gate>();
        return slot;
    }
    void waitAt(std::shared_ptr<Gate>& slot)
    {
        std::shared_ptr<Gate> gate;
        {
            std::scoped_lock lock(m_mutex);
            // Taking the gate empties the slot, so one arming holds one read: the first waits, the
            // second goes straight through.
            gate = std::exchange(slot, nullptr);
        }
        // Waits outside the lock; otherwise a held read would block arm() and reads of the other
        // kind.
        if (gate)
            gate->pass();
    }

    std::shared_ptr<ReviewRepositoryImpl> m_real;
    std::mutex m_mutex;
    std::shared_ptr<Gate> m_pageGate; // guarded by m_mutex
    std::shared_ptr<Gate> m_planGate; // guarded by m_mutex
};

// The review holders over the real database of user u1, without service calls.
class ReviewStateTest : public ReviewDataTest
{
protected:
    void TearDown() override
    {
        // A test that failed early may have left a gate closed, and waiting for the pool with a
        // read stuck there would not end.
        for (const auto& gate : m_gates)
            gate->open();
        platform::workerPool().waitForDone();
        ReviewDataTest::TearDown();
    }

    [[nodiscard]] ReviewStateAccess access()
    {
        // Both lambdas read the fixture when called, so a test can change m_userId midway, but the
        // result must not outlive the fixture.
        return {.currentUserId = [this] { return m_userId; }, .repository = [this] { return m_gated; }};
    }

    // Returns the gate it stores, so arming and keeping fit in one expression:
    // keep(m_gated->gateNextPage()).
    std::shared_ptr<Gate> keep(std::shared_ptr<Gate> gate)
    {
        m_gates.push_back(gate);
        return gate;
    }
    // Runs op(done, failed) and waits for one of them; the error text, or "" on success.
    template <typename Op>
    QString await(Op op)
    {
        bool finished = false;
        QString error;
        op([&finished] { finished = true; },
           [&finished, &error](const AppException& e) {
               error = e.message();
               finished = true;
           });
        // qWaitFor processes events, so callbacks queued to this thread can arrive. After 30 s the
        // expectation fails and the result is still "", so the empty text alone does not prove
        // success. The callbacks refer to locals of this call.
        EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 30'000));
        return error;
    }

    QString m_userId = QStringLiteral("u1");
    std::shared_ptr<ReviewRepositoryImpl> m_repo = std::make_shared<ReviewRepositoryImpl>(
        nullptr, nullptr, ReviewRepositoryOptions{.canSync = [] { return false; }, .pool = &m_pool});
    // Built from m_repo, which therefore has to be declared first.
    std::shared_ptr<GatedReviewRepository> m_gated = std::make_shared<GatedReviewRepository>(m_repo);

private:
    std::vector<std::shared_ptr<Gate>> m_gates;
};

} // namespace bw::test
