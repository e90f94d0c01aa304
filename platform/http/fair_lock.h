#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace bw::platform::http {

class CancelToken;

// A lock granted strictly in arrival order, so a queued interceptor serves its
// events first come, first served (std::mutex promises no order). A waiter
// whose cancel token fires leaves the queue instead of taking the lock.
class FairLock
{
public:
    // False when the token was cancelled before the lock was granted.
    [[nodiscard]] bool lock(const CancelToken* token);
    void unlock();

    [[nodiscard]] std::size_t waiting() const; // for tests that stage arrivals

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::uint64_t> m_queue; // guarded by m_mutex
    std::uint64_t m_nextTicket = 0;    // guarded by m_mutex
    bool m_held = false;               // guarded by m_mutex
};

// Scope guard over FairLock; check owns() after construction.
class FairLockGuard
{
public:
    FairLockGuard(FairLock* lock, const CancelToken* token);
    ~FairLockGuard();
    FairLockGuard(const FairLockGuard&) = delete;
    FairLockGuard& operator=(const FairLockGuard&) = delete;

    [[nodiscard]] bool owns() const { return m_owns; }

private:
    FairLock* m_lock;
    bool m_owns;
};

} // namespace bw::platform::http
