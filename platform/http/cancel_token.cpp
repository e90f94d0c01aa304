#include "platform/http/cancel_token.h"

#include <atomic>
#include <map>
#include <mutex>

namespace bw::platform::http {

struct CancelToken::State
{
    std::atomic<bool> cancelled = false;
    std::mutex mutex;
    QString reason;                                 // guarded by mutex
    std::map<int, std::function<void()>> listeners; // guarded by mutex
    int nextListenerId = 1;                         // guarded by mutex
};

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{
}

void CancelToken::cancel(const QString& reason)
{
    std::map<int, std::function<void()>> toCall;
    {
        std::scoped_lock lock(m_state->mutex);
        if (m_state->cancelled.load())
            return;
        m_state->reason = reason;
        m_state->cancelled.store(true);
        toCall.swap(m_state->listeners);
    }
    for (auto& [id, listener] : toCall)
        listener();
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
    std::scoped_lock lock(m_state->mutex);
    m_state->listeners.erase(id);
}

} // namespace bw::platform::http
