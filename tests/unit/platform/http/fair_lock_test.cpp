/*
 * Queues five threads behind a held FairLock, cancels one of them and checks that the rest get the
 * lock in the order they came.
 */
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "platform/http/cancel_token.h"
#include "platform/http/fair_lock.h"

using namespace bw::platform::http;

TEST(FairLock, GrantsInArrivalOrderAndLetsCancelledWaitersLeave)
{
    FairLock lock;
    ASSERT_TRUE(lock.lock(nullptr));
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    CancelToken cancelled;
    for (int i = 0; i < 5; ++i) {
        threads.emplace_back([&, i] {
            const CancelToken* token = i == 2 ? &cancelled : nullptr;
            if (!lock.lock(token))
                return;
            {
                std::scoped_lock l(orderMutex);
                order.push_back(i);
            }
            lock.unlock();
        });
        // Stage the arrivals one after another.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lock.waiting() == static_cast<std::size_t>(i + 1); }, 30000));
    }
    // Thread 2 alone waits with this token. Its lock() gives false and it returns without
    // unlocking, so the count falls from 5 to 4 while this thread still holds the lock.
    cancelled.cancel(QStringLiteral("gone"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock.waiting() == 4; }, 30000));
    lock.unlock();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
}
