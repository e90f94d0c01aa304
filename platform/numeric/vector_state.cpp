/*
 * Runs vzeroupper on x86 when the processor reports AVX; elsewhere the call is empty.
 */
#include "platform/numeric/vector_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace bw::platform {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The attribute permits this instruction in builds without AVX; call only after the check.
__attribute__((target("avx"))) void zeroUpperHalves() noexcept
{
    _mm256_zeroupper();
}

} // namespace

void clearUpperVectorState() noexcept
{
    if (__builtin_cpu_supports("avx"))
        zeroUpperHalves();
}

#else

void clearUpperVectorState() noexcept { }

#endif

} // namespace bw::platform
