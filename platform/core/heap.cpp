#include "platform/core/heap.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace bw::platform {

void keepFreedHeapForReuse()
{
#ifdef __GLIBC__
    constexpr int mb = 1024 * 1024;
    // Fixed, this also stops the allocator from moving the mapping threshold itself.
    mallopt(M_MMAP_THRESHOLD, 32 * mb);
    mallopt(M_TRIM_THRESHOLD, 64 * mb);
    mallopt(M_TOP_PAD, 16 * mb);
#endif
}

} // namespace bw::platform
