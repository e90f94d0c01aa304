// Background service writes leave most of their pool free.
#include <atomic>

#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/core/journal/direct_write.h"
#include "platform/state/worker_pool.h"

namespace bw {
namespace {

TEST(BackgroundWrite, AFewRunAtOnceAndWaitForDoneCoversTheQueue)
{
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::atomic<int> done = 0;
    for (int i = 0; i < 40; ++i) {
        runBackgroundWrite(&pool, [&] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) { }
            QThread::msleep(1); // long enough for the writes to overlap
            --running;
            ++done;
        });
    }
    pool.waitForDone();
    EXPECT_EQ(done.load(), 40);
    EXPECT_LE(most.load(), 2); // six of eight threads stay free

    // A burst that blocks never holds more than its share of the pool.
    std::atomic<bool> release = false;
    for (int i = 0; i < 10; ++i)
        runBackgroundWrite(&pool, [&release] {
            while (!release)
                QThread::msleep(1);
        });
    std::atomic<bool> free = false;
    platform::startOnPool(pool, [&free] { free = true; });
    for (int waited = 0; !free && waited < 10'000; ++waited) // a hang guard, not a speed check
        QThread::msleep(1);
    EXPECT_TRUE(free.load());
    release = true;
    pool.waitForDone();
}

} // namespace
} // namespace bw
