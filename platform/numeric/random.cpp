/*
 * Steps a state of four 64-bit words, filled from one seed. Both below and unit draw through next,
 * so the order of calls decides every later value.
 */
#include "platform/numeric/random.h"

namespace bw::platform {

namespace {

std::uint64_t splitMix64(std::uint64_t& x) noexcept
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t rotateLeft(std::uint64_t x, int k) noexcept
{
    // k must lie in 1 to 63: a shift by 64 is undefined.
    return (x << k) | (x >> (64 - k));
}

} // namespace

SeededRandom::SeededRandom(std::uint64_t seed) noexcept
{
    // splitMix64 advances seed by reference, so each word differs.
    for (auto& word : m_state)
        word = splitMix64(seed);
}

std::uint64_t SeededRandom::next() noexcept
{
    const std::uint64_t result = rotateLeft(m_state[1] * 5, 7) * 9;
    // Taken before m_state[1] changes below.
    const std::uint64_t t = m_state[1] << 17;
    m_state[2] ^= m_state[0];
    m_state[3] ^= m_state[1];
    m_state[1] ^= m_state[2];
    m_state[0] ^= m_state[3];
    m_state[2] ^= t;
    m_state[3] = rotateLeft(m_state[3], 45);
    return result;
}

std::uint64_t SeededRandom::below(std::uint64_t bound) noexcept
{
    // Reject the top slice that would make low values more likely.
    const std::uint64_t limit = std::uint64_t(0) - (std::uint64_t(0) - bound) % bound;
    // Bound 10 leaves 6 over from 2^64, so the top 6 values are redrawn; bound 8 gives limit 0 and
    // refuses nothing.
    for (;;) {
        const std::uint64_t x = next();
        if (limit == 0 || x < limit)
            return x % bound;
    }
}

double SeededRandom::unit() noexcept
{
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

} // namespace bw::platform
