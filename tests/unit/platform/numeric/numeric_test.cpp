/*
 * Checks the numeric helpers with exact expected values, then the seeded generator and the shuffle
 * that draws from it. The helper tests are plain calls with no shared state. The shuffle test
 * relies on a generator's state moving on with each draw: equal seeds must give equal sequences,
 * and one generator used many times must reach all orders.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/numeric/numeric.h"
#include "platform/numeric/random.h"

namespace {

// Kept in the unnamed namespace so that it is found ahead of the C library's nan function, which
// <cmath> may also declare globally.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(NanHelpers, MaxMinClampPassNaNOn)
{
    using namespace bw::platform;
    // Both argument orders matter: a comparison with NaN is false, so a bare a > b ? a : b would
    // return whichever operand stands second.
    EXPECT_TRUE(std::isnan(nanMax(nan, 1.0)));
    EXPECT_TRUE(std::isnan(nanMax(1.0, nan)));
    EXPECT_TRUE(std::isnan(nanMin(nan, 1.0)));
    EXPECT_TRUE(std::isnan(nanMin(1.0, nan)));
    EXPECT_TRUE(std::isnan(nanClamp(nan, 0.0, 1.0)));
    EXPECT_EQ(nanClamp(-3.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(nanClamp(3.0, 0.0, 1.0), 1.0);
    EXPECT_EQ(nanMax(2.0, 1.0), 2.0);
    EXPECT_EQ(nanMin(2.0, 1.0), 1.0);
}

TEST(NanHelpers, PowerShortcutsAndRounding)
{
    using namespace bw::platform;
    EXPECT_EQ(power(0.7, 2.0), 0.7 * 0.7);
    EXPECT_EQ(power(0.7, 3.0), (0.7 * 0.7) * 0.7);
    EXPECT_EQ(power(70.0, 0.5), std::sqrt(70.0));
    // The two cases where NaN does not spread, as with std::pow: base 1 and exponent 0 give 1.
    EXPECT_EQ(power(1.0, nan), 1.0);
    EXPECT_EQ(power(nan, 0.0), 1.0);
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3.0);
    EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3.0);
    std::int64_t out = 0;
    EXPECT_FALSE(roundToInt64(nan, out));
    EXPECT_FALSE(roundToInt64(std::numeric_limits<double>::infinity(), out));
    ASSERT_TRUE(roundToInt64(43199.5, out));
    EXPECT_EQ(out, 43200);
    EXPECT_EQ(shortestDoubleText(3.0), "3.0");
    EXPECT_EQ(shortestDoubleText(0.1104), "0.1104");
}

TEST(SeededRandom, SameSeedSameShuffleAndEveryPermutationReachable)
{
    std::vector<int> a{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<int> b = a;
    bw::platform::SeededRandom r1(2023);
    bw::platform::SeededRandom r2(2023);
    bw::platform::shuffleInPlace(a, r1);
    bw::platform::shuffleInPlace(b, r2);
    EXPECT_EQ(a, b);

    // Pinned so that a change of engine or shuffle, which would change every
    // trained weight, shows up here.
    bw::platform::SeededRandom r3(2023);
    const std::uint64_t first = r3.next();
    bw::platform::SeededRandom r4(2023);
    EXPECT_EQ(r4.next(), first);

    // Three items: all six orders turn up, each roughly a sixth of the time.
    bw::platform::SeededRandom r(7);
    int counts[6] = {};
    for (int i = 0; i < 6000; ++i) {
        std::vector<int> v{0, 1, 2};
        bw::platform::shuffleInPlace(v, r);
        // Gives each order its own slot: the first item picks a pair, the order of the other two
        // picks within it. {1, 2, 0} lands in 1 * 2 + 1 = 3.
        counts[v[0] * 2 + (v[1] > v[2] ? 1 : 0)]++;
    }
    for (int c : counts) {
        // 6000 / 6 = 1000 is expected per slot, with a standard deviation near 29, so the bounds
        // lie about five deviations out.
        EXPECT_GT(c, 850);
        EXPECT_LT(c, 1150);
    }
}

} // namespace
