/*
 * Checks that runThen runs a job on a worker thread and brings its value or its error back to the
 * UI thread while the owner lives. Callbacks arrive through the event loop, so the tests wait with
 * qWaitFor, which keeps processing events; a blocking wait would hold them back.
 */
#include <atomic>
#include <memory>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "platform/state/run_then.h"
#include "platform/state/worker_pool.h"
#include "tests/support/gate.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::AppException;
using bw::platform::runThen;

namespace {

class RunThen : public ::testing::Test
{
protected:
    // Lets running jobs end, so that none of them reaches into the next test.
    void TearDown() override { bw::platform::workerPool().waitForDone(); }
};

} // namespace

TEST_F(RunThen, DeliversTheValueOnTheUiThreadWhileTheOwnerLives)
{
    QObject owner;
    std::optional<int> got;
    QThread* jobThread = nullptr;
    QThread* valueThread = nullptr;
    runThen(
        &owner,
        [&jobThread] {
            jobThread = QThread::currentThread();
            // A unique_ptr cannot be copied, so this compiles only if the result is moved all the
            // way to the callback.
            return std::make_unique<int>(42);
        },
        [&](std::unique_ptr<int> v) {
            got = *v;
            valueThread = QThread::currentThread();
        },
        [](const AppException&) { FAIL() << "no error expected"; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
    EXPECT_EQ(*got, 42);
    EXPECT_EQ(valueThread, QCoreApplication::instance()->thread());
    EXPECT_NE(jobThread, valueThread);
}

TEST_F(RunThen, ExceptionsOfTheJobReachOnErrorUnwrapped)
{
    struct Case
    {
        const char* name;
        std::function<void()> job;
        QString expected;
    };
    // An AppException keeps its message, a std::exception passes on its what() text, and a thrown
    // int has no text and gets a fixed one.
    const Case cases[] = {
        {"app exception", [] { throw AppException(u"任务不存在"_s); }, u"任务不存在"_s},
        {"std exception", [] { throw std::runtime_error("disk full"); }, u"disk full"_s},
        {"anything else", [] { throw 7; }, u"未知错误"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject owner;
        std::optional<QString> message;
        bool valueCalled = false;
        runThen(
            &owner, c.job, [&] { valueCalled = true; }, [&](const AppException& e) { message = e.message(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return message.has_value(); }, 30000));
        EXPECT_EQ(*message, c.expected);
        EXPECT_FALSE(valueCalled);
    }
}

TEST_F(RunThen, DropsTheResultWhenTheOwnerIsGone)
{
    // Holds the job until the owner is destroyed, so the order does not depend on timing.
    std::binary_semaphore release(0);
    bool delivered = false;
    auto owner = std::make_unique<QObject>();
    runThen(
        owner.get(),
        [&release] {
            release.acquire();
            return 1;
        },
        [&](int) { delivered = true; }, [&](const AppException&) { delivered = true; });
    owner.reset(); // the screen closes while the job still runs
    release.release();
    // First the job ends, then the events it may have posted are run, so a wrong delivery would
    // show before the check.
    bw::platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(delivered);

    // The same job with an owner that stays proves the wait above was long enough.
    QObject stays;
    runThen(
        &stays, [] { return 1; }, [&](int) { delivered = true; }, [](const AppException&) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered; }, 30000));
}

// Qt's painter splits large antialiased fills across Qt's global pool and waits
// for them on the UI thread: jobs that wait on the disk or the network must
// leave that pool free, or every repaint stalls until they end.
TEST_F(RunThen, JobsThatFillTheWorkerPoolLeaveQtsOwnPoolFree)
{
    QObject owner;
    const int workers = bw::platform::workerPool().maxThreadCount();
    std::atomic<int> waiting = 0;
    bw::test::Gate gate;
    // Counts itself in and then blocks, so one job occupies one worker thread until the gate
    // opens.
    auto hold = [&] {
        ++waiting;
        gate.pass();
        return 0;
    };
    // A plain int will do, as the callbacks run on the UI thread; waiting is raised by the workers
    // and has to be atomic.
    int delivered = 0;
    for (int i = 0; i < workers; ++i)
        runThen(
            &owner, hold, [&delivered](int) { ++delivered; }, [](const AppException&) {});
    const bool allWaiting = QTest::qWaitFor([&] { return waiting == workers; }, 30000);

    std::atomic<bool> ranOnQtsPool = false;
    // tryStart returns false instead of queueing when no thread is free, so true means that Qt's
    // pool had room at that moment.
    const bool started = allWaiting
        && QThreadPool::globalInstance()->tryStart([&ranOnQtsPool] { ranOnQtsPool = true; });
    // Opened before the first ASSERT: a failed one returns at once, and TearDown would then wait
    // forever for the blocked jobs.
    gate.open();
    ASSERT_TRUE(allWaiting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == workers; }, 30000));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(started);
    EXPECT_TRUE(ranOnQtsPool);
}
