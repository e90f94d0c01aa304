/*
 * Grants a lock by ticket: each caller joins a queue and takes the lock when it is free and its
 * ticket is at the front. The mutex is held only for bookkeeping, not while the lock is owned.
 */
#include "platform/http/fair_lock.h"

#include <algorithm>
#include <chrono>

#include "platform/http/cancel_token.h"

namespace bw::platform::http {

namespace {
// Cancellation is noticed by polling; a cancel token cannot reach this
// condition variable without a listener per waiter.
constexpr auto cancelPollInterval = std::chrono::milliseconds(10);
} // namespace

bool FairLock::lock(const CancelToken* token)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_queue.push_back(ticket);
    for (;;) {
        // Tested before the token, so a free lock is granted even to a cancelled caller at the
        // front.
        if (!m_held && m_queue.front() == ticket) {
            m_queue.pop_front();
            m_held = true;
            return true;
        }
        if (token && token->isCancelled()) {
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), ticket));
            // If the front ticket left, the next waiter may now be due.
            m_changed.notify_all();
            return false;
        }
        if (token)
            m_changed.wait_for(lock, cancelPollInterval);
        else
            m_changed.wait(lock);
    }
}

void FairLock::unlock()
{
    {
        std::scoped_lock lock(m_mutex);
        m_held = false;
    }
    // Wakes everyone, because a single wake-up could reach a waiter that is not at the front.
    m_changed.notify_all();
}

std::size_t FairLock::waiting() const
{
    std::scoped_lock lock(m_mutex);
    // The holder is not counted; its ticket left the queue on the grant.
    return m_queue.size();
}

FairLockGuard::FairLockGuard(FairLock* lock, const CancelToken* token)
    : m_lock(lock)
    , m_owns(lock->lock(token))
{
}

FairLockGuard::~FairLockGuard()
{
    if (m_owns)
        m_lock->unlock();
}

} // namespace bw::platform::http
