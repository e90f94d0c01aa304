/*
 * Pins the results of the SM-19 scheduling functions to known numbers. The review tests run
 * calculateNextReview on fixed inputs and recompute parts of its result with the smaller
 * functions; the others probe limits such as grades off the scale, NaN or zero inputs and the
 * shortest interval. Times are measured from one fixed instant, so millisecond checks can be
 * exact.
 */
#include <cmath>
#include <limits>

#include <QDateTime>

#include <gtest/gtest.h>

#include "app/utils/sm19/sm19_algorithm.h"

namespace {

using bw::Sm19Algorithm;

const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

TEST(Sm19Algorithm, FirstThenSecondReview)
{
    const auto first = Sm19Algorithm::calculateNextReview(0, 4, true, 0.5, 3.0, 0, 4.0, 0.9, now);
    // A first review takes its difficulty from the grade, not from the 0.5 passed in.
    EXPECT_EQ(first.difficulty, 0.3);
    // 3.0 × 2.200354 = 6.601062; the interval is 6.601062 / 4.0 × -ln 0.9 = 0.1738728 days, or
    // 15,022,611 ms.
    EXPECT_NEAR(first.stability, 6.601062, 1e-6);
    EXPECT_EQ(now.msecsTo(first.nextReviewTime), 15'022'611);
    EXPECT_EQ(first.lapseIncrement, 0);
    EXPECT_NEAR(Sm19Algorithm::calculateSInc(4, 0.3, 1.0, 3.0), 2.200354, 1e-6);
    EXPECT_NEAR(Sm19Algorithm::calculateInterval(first.stability, 4.0, 0.9), 0.1738728, 1e-7);

    const auto second = Sm19Algorithm::calculateNextReview(0, 3, false, first.difficulty, first.stability, 0.2, 4.0,
                                                           0.9, now);
    EXPECT_NEAR(second.difficulty, 0.327603, 1e-6);
    // 0.885863 is the recall left after 0.2 days, exp(-4.0 × 0.2 / 6.601062). The updated
    // difficulty goes in, and 6.601062 × 2.199304 gives 14.51774.
    EXPECT_NEAR(Sm19Algorithm::calculateSInc(3, second.difficulty, 0.885863, first.stability), 2.199304, 1e-6);
    EXPECT_NEAR(second.stability, 14.51774, 1e-5);
    EXPECT_NEAR(Sm19Algorithm::calculateInterval(second.stability, 4.0, 0.9), 0.382399, 1e-6);
}

TEST(Sm19Algorithm, FailedReviews)
{
    const auto later = Sm19Algorithm::calculateNextReview(1, 0, false, 0.5, 10, 1, 4.0, 0.9, now);
    EXPECT_NEAR(later.difficulty, 0.615384, 1e-6);
    EXPECT_NEAR(later.stability, 0.879110, 1e-6);
    EXPECT_EQ(later.lapseIncrement, 1);
    // 0.670320 is exp(-4.0 × 1 / 10), the recall at the time of the failed review above.
    EXPECT_NEAR(Sm19Algorithm::updateDifficulty(0, 0.5, 0.670320), 0.615384, 1e-6);

    const auto first = Sm19Algorithm::calculateNextReview(0, 1, true, 0.3, 3, 0, 4.0, 0.9, now);
    // Equals calculatePLS for zero lapses; the passed stability of 3 does not survive the failure.
    EXPECT_EQ(first.stability, 0.01);
    EXPECT_EQ(first.difficulty, 0.85);
}

TEST(Sm19Algorithm, FirstSuccessWithoutStability)
{
    // Zero and NaN both count as no stability, so the grade picks the starting value.
    const auto r = Sm19Algorithm::calculateNextReview(0, 5, true, 0.3, 0, 0, 4.0, 0.9, now);
    EXPECT_EQ(r.stability, 7.0);
    EXPECT_EQ(r.difficulty, 0.1);
    const auto n = Sm19Algorithm::calculateNextReview(0, 3, true, 0.3, std::nan(""), 0, 4.0, 0.9, now);
    EXPECT_EQ(n.stability, 1.0);
}

TEST(Sm19Algorithm, GradesOutsideTheScaleAreClamped)
{
    EXPECT_EQ(Sm19Algorithm::calculateNextReview(2, -1, false, 0.4, 5, 2, 4, 0.9, now),
              Sm19Algorithm::calculateNextReview(2, 0, false, 0.4, 5, 2, 4, 0.9, now));
    EXPECT_EQ(Sm19Algorithm::calculateNextReview(2, 7, false, 0.4, 5, 2, 4, 0.9, now),
              Sm19Algorithm::calculateNextReview(2, 5, false, 0.4, 5, 2, 4, 0.9, now));
}

TEST(Sm19Algorithm, IntervalFallsToItsMinimum)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double s, k, rt;
    };
    // With -ln(rt) × s / k, rt 1 or s 0 gives zero, and rt 0, k 0 or NaN gives nothing finite.
    const Case cases[] = {{5, 4, 1.0}, {5, 4, 0.0}, {5, 0, 0.9}, {0, 4, 0.9}, {nan, 4, 0.9}, {5, nan, 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << " " << c.k << " " << c.rt);
        EXPECT_EQ(Sm19Algorithm::calculateInterval(c.s, c.k, c.rt), 0.003);
    }
    // 0.003 days × 86,400,000 ms.
    EXPECT_EQ(now.msecsTo(Sm19Algorithm::calculateFirstReviewTime(4.0, 3.0, 1.0, now)), 259'200);
}

TEST(Sm19Algorithm, PostLapseStability)
{
    struct Case
    {
        int lapses;
        double pls;
    };
    // From 5 lapses on, each adds 0.25 up to 7.0: 29 gives 1.0 + 23 × 0.25 = 6.75. A negative
    // count reads as 0.
    const Case cases[] = {{-2, 0.01}, {0, 0.01}, {1, 0.05},  {2, 0.1},  {3, 0.2},  {4, 0.5},
                          {5, 0.75},  {6, 1.0},  {29, 6.75}, {30, 7.0}, {100, 7.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lapses);
        EXPECT_DOUBLE_EQ(Sm19Algorithm::calculatePLS(c.lapses), c.pls);
    }
}

TEST(Sm19Algorithm, NonFiniteInputsFallToFixedValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Sm19Algorithm::updateDifficulty(3, nan, 0.9), 0.0);
    EXPECT_EQ(Sm19Algorithm::updateDifficulty(3, 0.5, nan), Sm19Algorithm::updateDifficulty(3, 0.5, 0.5));
    const auto r = Sm19Algorithm::calculateNextReview(0, 4, false, 0.5, nan, 1, 4, 0.9, now);
    EXPECT_EQ(r.stability, 0.1);
}

TEST(WmScoreUtil, ScoreToInitialStability)
{
    struct Case
    {
        int score;
        double days;
    };
    // 50 gives the geometric mean of the ends, sqrt(0.1 × 7.0) = 0.836660; scores beyond 0 to 100
    // take the nearer end.
    const Case cases[] = {{0, 0.1}, {50, 0.836660}, {100, 7.0}, {-5, 0.1}, {250, 7.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        EXPECT_NEAR(bw::WmScoreUtil::scoreToInitialStability(c.score), c.days, 1e-6);
    }
}

} // namespace
