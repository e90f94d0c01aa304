#include "platform/http/cancel_token.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/gate.h"

using namespace bw::platform::http;

namespace {

// What happened, in order, from any thread.
class Events
{
public:
    void add(const char* event)
    {
        std::scoped_lock lock(m_mutex);
        m_events.emplace_back(event);
    }
    [[nodiscard]] std::vector<std::string> all() const
    {
        std::scoped_lock lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events; // guarded by m_mutex
};

} // namespace

// What a listener refers to (a transfer's handles) may go as soon as its
// remover returns, so a removal waits for a call under way on another thread.
TEST(CancelToken, RemovingAListenerWaitsForItsCallUnderWay)
{
    CancelToken token;
    bw::test::Gate inListener;
    Events events;
    const int id = token.addListener([&] {
        inListener.pass();
        events.add("listener ended");
    });
    std::thread canceller([&] { token.cancel(QStringLiteral("stop")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return inListener.entered.load(); }, 30000));

    std::atomic<bool> removed = false;
    std::thread remover([&] {
        token.removeListener(id);
        events.add("removed");
        removed = true;
    });
    // Held in its wait, or (without the wait) already back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return token.waitingRemovals() == 1 || removed.load(); }, 30000));
    inListener.open();
    remover.join();
    canceller.join();
    EXPECT_EQ(events.all(), (std::vector<std::string>{"listener ended", "removed"}));
    EXPECT_EQ(token.waitingRemovals(), 0);
}

// From inside its own call there is nothing to wait for: it returns.
TEST(CancelToken, AListenerMayRemoveItselfDuringItsCall)
{
    CancelToken token;
    std::atomic<int> id = 0;
    bool called = false;
    id = token.addListener([&] {
        token.removeListener(id);
        called = true;
    });
    token.cancel(QStringLiteral("stop"));
    EXPECT_TRUE(called);
    EXPECT_EQ(token.waitingRemovals(), 0);
}

// A listener removed while an earlier one runs is never called.
TEST(CancelToken, AListenerRemovedBeforeItsTurnIsNotCalled)
{
    CancelToken token;
    bw::test::Gate inFirst;
    Events events;
    (void)token.addListener([&] {
        inFirst.pass();
        events.add("first");
    });
    const int second = token.addListener([&] { events.add("second"); });
    std::thread canceller([&] { token.cancel(QStringLiteral("stop")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return inFirst.entered.load(); }, 30000));
    token.removeListener(second);
    inFirst.open();
    canceller.join();
    EXPECT_EQ(events.all(), std::vector<std::string>{"first"});
}
