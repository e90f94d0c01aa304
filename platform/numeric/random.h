#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace bw::platform {

// A seeded generator of our own (xoshiro256** seeded by splitmix64), so that a
// shuffle gives the same order with every compiler and standard library;
// std::shuffle and the std distributions are not specified to the bit.
class SeededRandom
{
public:
    explicit SeededRandom(std::uint64_t seed) noexcept;

    [[nodiscard]] std::uint64_t next() noexcept;
    // Uniform in [0, bound), without modulo bias; bound must be above 0.
    [[nodiscard]] std::uint64_t below(std::uint64_t bound) noexcept;
    // Uniform in [0, 1) with 53 random bits.
    [[nodiscard]] double unit() noexcept;

private:
    std::array<std::uint64_t, 4> m_state{};
};

// Fisher-Yates from the back: every permutation is equally likely.
template <typename T>
void shuffleInPlace(std::vector<T>& items, SeededRandom& random)
{
    for (std::size_t i = items.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(random.below(i));
        using std::swap;
        swap(items[i - 1], items[j]);
    }
}

} // namespace bw::platform
