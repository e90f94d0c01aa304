/*
 * Runs delayed callbacks on one detached thread that sleeps on a condition variable until the
 * earliest due time. The constructor queues a weak reference to the timer's State, and the thread
 * runs the callback under that State's runMutex. stop() and the thread meet on the same mutex,
 * which settles whether the callback runs. Callbacks share the thread, so a slow one delays the
 * others.
 */
#include "platform/http/one_shot_timer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace bw::platform::http {

using Clock = std::chrono::steady_clock;

struct OneShotTimer::State
{
    std::function<void()> callback;
    std::atomic<bool> fired = false;
    std::atomic<bool> stopped = false;
    std::mutex runMutex; // held while the callback runs, so stop() can wait for it
};

namespace {

// The one timer thread of the process; it lives until exit and sleeps when
// nothing is scheduled.
class TimerThread
{
public:
    static TimerThread& instance()
    {
        static auto* thread = new TimerThread(); // never destroyed: timers may run during exit
        return *thread;
    }

    void schedule(Clock::time_point when, std::weak_ptr<OneShotTimer::State> state)
    {
        {
            std::scoped_lock lock(m_mutex);
            m_due.emplace(when, std::move(state));
        }
        m_changed.notify_one();
    }

private:
    TimerThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_due.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const auto first = m_due.begin();
            if (Clock::now() < first->first) {
                // A newly scheduled timer also ends this wait; the loop then looks at the earliest
                // entry again.
                m_changed.wait_until(lock, first->first);
                continue;
            }
            std::weak_ptr<OneShotTimer::State> weak = std::move(first->second);
            m_due.erase(first);
            lock.unlock();
            // Runs without m_mutex, so a callback may start new timers. An entry whose State is
            // gone is skipped.
            if (auto state = weak.lock()) {
                std::scoped_lock running(state->runMutex);
                if (!state->stopped.load()) {
                    state->fired.store(true);
                    state->callback();
                }
            }
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<Clock::time_point, std::weak_ptr<OneShotTimer::State>> m_due; // guarded by m_mutex
};

} // namespace

OneShotTimer::OneShotTimer(std::chrono::milliseconds delay, std::function<void()> callback)
    : m_state(std::make_shared<State>())
{
    m_state->callback = std::move(callback);
    TimerThread::instance().schedule(Clock::now() + delay, m_state);
}

OneShotTimer::~OneShotTimer()
{
    stop();
}

void OneShotTimer::stop()
{
    // The flag goes first: a callback that has not begun sees it, and one that has begun holds
    // runMutex, so the lock below waits for its end. This must not be called from the callback
    // itself, whose thread already holds runMutex.
    m_state->stopped.store(true);
    std::scoped_lock wait(m_state->runMutex);
}

bool OneShotTimer::hasFired() const
{
    return m_state->fired.load();
}

} // namespace bw::platform::http
