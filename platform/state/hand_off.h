#pragma once

// Jobs and results that cross threads through Qt's own queues (its thread
// pool, its event loop) are ordered by locks inside Qt, which is not built
// with ThreadSanitizer, so it would take every such hand-off for a race.
// These tell it of the order; in other builds they are nothing.

#if defined(__SANITIZE_THREAD__)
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

} // namespace bw::platform
