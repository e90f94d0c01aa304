#pragma once

// Jobs and results that cross threads through Qt's own queues (its thread
// pool, its event loop) are ordered by locks inside Qt, which is not built
// with ThreadSanitizer, so it would take every such hand-off for a race.
// These tell it of the order; in other builds they add nothing.

#include <utility>

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#include <mutex>

#include <sanitizer/tsan_interface.h>
#define BW_TELL_THREAD_SANITIZER 1
#endif

namespace bw::platform {

// Everything this thread wrote before the call is seen by a thread that
// afterwards calls handOffAcquire with the same address.
inline void handOffRelease([[maybe_unused]] const void* at)
{
#ifdef BW_TELL_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(at));
#endif
}

inline void handOffAcquire([[maybe_unused]] const void* at)
{
#ifdef BW_TELL_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(at));
#endif
}

#ifdef BW_TELL_THREAD_SANITIZER
namespace detail {
inline std::mutex& postOrder()
{
    static std::mutex order;
    return order;
}
} // namespace detail
#endif

// Runs job later on context's thread, through its event queue; from any
// thread. Qt copies the job's captures on the posting thread, inside its own
// call, so no release before the call could cover them: under
// ThreadSanitizer a lock held across the post, and taken once as the job
// starts, shows the order instead.
template <class Job>
void postTo(QObject* context, Job&& job)
{
#ifdef BW_TELL_THREAD_SANITIZER
    std::scoped_lock posting(detail::postOrder());
    QMetaObject::invokeMethod(
        context,
        [job = std::forward<Job>(job)]() mutable {
            {
                std::scoped_lock started(detail::postOrder());
            }
            job();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(context, std::forward<Job>(job), Qt::QueuedConnection);
#endif
}

} // namespace bw::platform
