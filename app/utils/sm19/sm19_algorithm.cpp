/*
 * Turns a grade and an item's memory state into a new difficulty, stability and due time. For a
 * repeat review, recall is estimated from the elapsed time, difficulty is updated with it, and the
 * new difficulty then feeds the stability step. A first review takes its difficulty from a table
 * instead. Both paths end in the same limits and the same conversion from stability to interval to
 * date. No state is kept between calls.
 */
#include "app/utils/sm19/sm19_algorithm.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/numeric/numeric.h"

namespace bw {

namespace {

using platform::nanClamp;
using platform::nanMax;
using platform::nanMin;

constexpr std::array<double, 6> initialDifficulty = {0.95, 0.85, 0.7, 0.5, 0.3, 0.1};
// Initial stability of a first success by grade 3..5, failure factor and cap by grade 0..2.
constexpr std::array<double, 3> firstSuccessStability = {1.0, 3.0, 7.0};
constexpr std::array<double, 3> failureFactor = {0.5, 0.75, 1.0};
constexpr std::array<double, 3> failureCapDays = {14.0, 30.0, 60.0};
// Days of stability after a failure, indexed by 0 to 4 lapses; calculatePLS extends it by formula.
constexpr std::array<double, 5> postLapseStability = {0.01, 0.05, 0.1, 0.2, 0.5};

constexpr double minIntervalDays = 0.003;
constexpr double maxIntervalDays = 36500.0;
constexpr double maxStability = 3650.0;
constexpr double minStabilityAfterSuccess = 0.1;
constexpr double minStabilityAfterFailure = 0.01;
constexpr double fallbackStability = 0.1;
constexpr double millisecondsPerDay = 24.0 * 60.0 * 60.0 * 1000.0;

// Grades index the tables above, so an out-of-range one is pulled to 0 or 5 first.
int clampGrade(int g)
{
    return g < 0 ? 0 : (g > 5 ? 5 : g);
}

double successBonus(int g)
{
    switch (g) {
    case 4:
        return 1.15;
    case 5:
        return 1.3;
    default:
        return 1.0;
    }
}

// Even the shortest wait is 0.003 days, which is 259,200 ms or a little over four minutes.
QDateTime buildNextReviewTime(double days, const QDateTime& now)
{
    if (!std::isfinite(days))
        days = minIntervalDays;
    days = nanClamp(days, minIntervalDays, maxIntervalDays);
    std::int64_t ms = 0;
    (void)platform::roundToInt64(days * millisecondsPerDay, ms); // finite and bounded here
    return now.addMSecs(ms);
}

} // namespace

// Grades below 3 raise difficulty, more so when recall was likely; grades 4 and 5 lower it, more
// so when recall was unlikely. Grade 0 at difficulty 0.5 and recall 1 adds 0.15, giving 0.65.
// Grade 3 still adds up to 0.03.
double Sm19Algorithm::updateDifficulty(int grade, double difficulty, double retrievability)
{
    const int g = clampGrade(grade);
    if (!std::isfinite(difficulty))
        return 0.0;
    double r = std::isfinite(retrievability) ? retrievability : 0.5;
    const double d = nanClamp(difficulty, 0.0, 1.0);
    r = nanClamp(r, 0.0, 1.0);
    double next = d;
    if (g == 3)
        next = d + 0.03 * (0.7 * r + 0.3);
    else if (g < 3)
        next = d + 0.15 * (3 - g) / 3 * (0.7 * r + 0.3);
    else
        next = d + 0.15 * (3 - g) / 3 * (0.7 * (1.0 - r) + 0.3);
    return nanClamp(next, 0.0, 1.0);
}

// Growth factor for stability after a success. It peaks at recall 0.9 and shrinks as difficulty or
// stability rises. Grade 3, difficulty 0.5, recall 0.9 and stability 0 give 1 + 1.5 = 2.5.
double Sm19Algorithm::calculateSInc(int grade, double difficulty, double retrievability, double stability)
{
    const int g = clampGrade(grade);
    const double inc = 1.0
        + (1.0 + (1.0 - difficulty) * successBonus(g)) * std::exp(-2.0 * std::abs(retrievability - 0.9))
            * platform::power(stability + 1.0, -0.15);
    return nanClamp(inc, 1.0, 4.0);
}

double Sm19Algorithm::calculatePLS(int lapses)
{
    if (lapses < 0)
        lapses = 0;
    if (lapses < static_cast<int>(postLapseStability.size()))
        return postLapseStability[static_cast<std::size_t>(lapses)];
    // Continues from the table's last value: 5 lapses give 0.75 days, 6 give 1.0, and the cap of 7
    // is reached at 30.
    return nanClamp(0.5 * (1.0 + 0.5 * (lapses - 4)), 0.5, 7.0);
}

double Sm19Algorithm::calculateInterval(double stability, double k, double targetRetention)
{
    if (!std::isfinite(stability) || !std::isfinite(k) || !std::isfinite(targetRetention) || stability <= 0.0
        || targetRetention <= 0.0 || targetRetention >= 1.0 || k <= 0.0)
        return minIntervalDays;
    // Solves R = exp(−k · t / S) for t. Stability 10, k 1 and target 0.9 give about 1.05 days.
    return nanClamp(-stability * std::log(targetRetention) / k, minIntervalDays, maxIntervalDays);
}

Sm19Result Sm19Algorithm::calculateNextReview(int lapses, int grade, bool isFirstReview, double difficulty,
                                              double stability, double elapsedDays, double k, double targetRetention)
{
    return calculateNextReview(lapses, grade, isFirstReview, difficulty, stability, elapsedDays, k, targetRetention,
                               QDateTime::currentDateTime());
}

Sm19Result Sm19Algorithm::calculateNextReview(int lapses, int grade, bool isFirstReview, double difficulty,
                                              double stability, double elapsedDays, double k, double targetRetention,
                                              const QDateTime& now)
{
    const int g = clampGrade(grade);
    const bool success = g >= 3;
    double newDifficulty = 0.0;
    double newStability = 0.0;

    if (isFirstReview) {
        newDifficulty = initialDifficulty[static_cast<std::size_t>(g)];
        if (success) {
            // A positive stability given in advance is grown as if recall were certain; otherwise
            // the grade's table value applies.
            newStability = stability > 0.0 ? stability * calculateSInc(g, newDifficulty, 1.0, stability)
                                           : firstSuccessStability[static_cast<std::size_t>(g - 3)];
        } else {
            newStability = calculatePLS(lapses) * failureFactor[static_cast<std::size_t>(g)];
        }
    } else {
        // Zero or negative stability counts as fully forgotten, which also avoids dividing by it.
        const double r = (stability > 0.0 || std::isnan(stability))
            ? std::exp(-k * elapsedDays / nanMax(stability, 0.001))
            : 0.0;
        newDifficulty = updateDifficulty(g, difficulty, r);
        if (success) {
            newStability = stability * calculateSInc(g, newDifficulty, r, stability);
        } else {
            const auto gi = static_cast<std::size_t>(g);
            const double recall = nanClamp(r, 0.0, 1.0);
            // Keeps up to a quarter of the old stability, less when recall was low, but no less
            // than the post-lapse value before the grade's factor. Stability 100, grade 1, recall
            // 1 and no lapses give min(25, 30) × 0.75 = 18.75 days.
            newStability = nanMax(calculatePLS(lapses),
                                  nanMin(nanMax(0.25 * stability, 0.0), failureCapDays[gi]) * (0.9 * recall + 0.1))
                * failureFactor[gi];
        }
    }

    if (!std::isfinite(newStability))
        newStability = fallbackStability;
    // The floor depends on the outcome: a first review failed with grade 0 and no lapses yields
    // 0.01 × 0.5 = 0.005, raised to 0.01.
    newStability = nanClamp(newStability, success ? minStabilityAfterSuccess : minStabilityAfterFailure, maxStability);
    const double interval = calculateInterval(newStability, k, targetRetention);
    // The lapse count passed in excludes this failure; it is reported only through the increment.
    return {newStability, newDifficulty, buildNextReviewTime(interval, now), success ? 0 : 1};
}

QDateTime Sm19Algorithm::calculateFirstReviewTime(double k, double initialStability, double targetRetention)
{
    return calculateFirstReviewTime(k, initialStability, targetRetention, QDateTime::currentDateTime());
}

QDateTime Sm19Algorithm::calculateFirstReviewTime(double k, double initialStabilityDays, double targetRetention,
                                                  const QDateTime& now)
{
    return buildNextReviewTime(calculateInterval(initialStabilityDays, k, targetRetention), now);
}

// Score 0 gives 0.1 days, 50 about 0.84 and 100 gives 7, the same as a first success with grade 5.
double WmScoreUtil::scoreToInitialStability(int score)
{
    const int s = score < 0 ? 0 : (score > 100 ? 100 : score);
    return 0.1 * platform::power(70.0, s / 100.0);
}

} // namespace bw
