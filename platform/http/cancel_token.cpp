#include "platform/http/cancel_token.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace bw::platform::http {

struct CancelToken::State
{
    std::atomic<bool> cancelled = false;
    std::mutex mutex;
    std::condition_variable callEnded;
    QString reason;                                 // guarded by mutex
    std::map<int, std::function<void()>> listeners; // guarded by mutex
    int nextListenerId = 1;                         // guarded by mutex
    // The listener the cancelling thread is calling now, 0 when none.
    int callingId = 0;           // guarded by mutex
    std::thread::id callingOn{}; // guarded by mutex
    int waitingRemovals = 0;     // guarded by mutex
};

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{
}

void CancelToken::cancel(const QString& reason)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->cancelled.load())
        return;
    m_state->reason = reason;
    m_state->cancelled.store(true);
    // One at a time and without the lock, so that a listener may take other
    // locks or remove itself; removeListener waits for the one being called.
    while (!m_state->listeners.empty()) {
        auto first = m_state->listeners.begin();
        std::function<void()> listener = std::move(first->second);
        m_state->callingId = first->first;
        m_state->callingOn = std::this_thread::get_id();
        m_state->listeners.erase(first);
        lock.unlock();
        listener();
        listener = nullptr; // what it holds goes before a waiting remover is let go
        lock.lock();
        m_state->callingId = 0;
        m_state->callEnded.notify_all();
    }
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled.load();
}

QString CancelToken::reason() const
{
    std::scoped_lock lock(m_state->mutex);
    return m_state->reason;
}

int CancelToken::addListener(std::function<void()> listener) const
{
    {
        std::scoped_lock lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            const int id = m_state->nextListenerId++;
            m_state->listeners.emplace(id, std::move(listener));
            return id;
        }
    }
    listener();
    return 0;
}

void CancelToken::removeListener(int id) const
{
    std::unique_lock lock(m_state->mutex);
    m_state->listeners.erase(id);
    // What the listener refers to may go once this returns, so a call under
    // way on another thread ends first; one from inside the listener itself
    // cannot wait for its own end.
    if (id == 0 || m_state->callingId != id || m_state->callingOn == std::this_thread::get_id())
        return;
    ++m_state->waitingRemovals;
    m_state->callEnded.wait(lock, [&] { return m_state->callingId != id; });
    --m_state->waitingRemovals;
}

int CancelToken::waitingRemovals() const
{
    std::scoped_lock lock(m_state->mutex);
    return m_state->waitingRemovals;
}

} // namespace bw::platform::http
