/*
 * Simulates learners review by review with two memory models side by side: the default weights
 * choose the next interval, while the true weights decide whether the card is recalled. Each
 * rating updates both states, and the chosen interval gives the gap before the next review. All
 * draws come from one seeded generator, so adding, removing or reordering a draw changes every
 * later history.
 */
#include "tools/synthetic_reviews/synthetic_reviews.h"

#include <algorithm>
#include <optional>

#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "platform/numeric/random.h"

namespace bw::synthetic {

namespace {

int firstRating(platform::SeededRandom& random)
{
    const double u = random.unit();
    return u < 0.2 ? 1 : (u < 0.3 ? 2 : (u < 0.9 ? 3 : 4));
}

// Never gives 1, because the caller has already decided that the card was recalled.
int recalledRating(platform::SeededRandom& random)
{
    const double u = random.unit();
    return u < 0.15 ? 2 : (u < 0.85 ? 3 : 4);
}

} // namespace

Fsrs7Weights syntheticTrueWeights()
{
    Fsrs7Weights w = fsrs7DefaultWeights;
    w[2] = 5.0;   // Good first reviews hold longer than the defaults say
    w[7] = 2.2;   // and grow faster
    w[24] = 0.12; // slow decay
    w[26] = 0.93;
    return w;
}

std::vector<Fsrs7TrainingSequence> syntheticTrainingSequences(const SyntheticReviewOptions& options)
{
    platform::SeededRandom random(options.seed);
    const Fsrs7Weights truth = syntheticTrueWeights();
    // A mean of 10 gives 19, so lengths run from 1 to 19. The lower limit of 1 keeps the bound
    // valid for a mean of zero or less.
    const auto maxPerTask = static_cast<std::uint64_t>(std::max(1, 2 * options.meanReviewsPerTask - 1));

    std::vector<Fsrs7TrainingSequence> sequences;
    long long remaining = options.reviewCount;
    while (remaining > 0) {
        // The last task is cut to what remains, so the lengths add up to exactly reviewCount; a
        // count of zero or less gives no tasks.
        const long long length = std::min<long long>(remaining, static_cast<long long>(1 + random.below(maxPerTask)));
        remaining -= length;

        Fsrs7TrainingSequence sequence;
        sequence.entries.reserve(static_cast<std::size_t>(length));
        std::optional<Fsrs7MemoryState> scheduled; // what the app believes
        Fsrs7MemoryState actual;                   // what the learner holds
        double gap = 0.0;
        for (long long i = 0; i < length; ++i) {
            int rating = 0;
            if (!scheduled) {
                rating = firstRating(random);
            } else {
                const double recall = Fsrs7Scheduler::forgettingCurve(truth, actual, gap);
                rating = random.unit() < recall ? recalledRating(random) : 1;
            }
            sequence.entries.push_back({rating, gap});
            // Read before scheduled is replaced below; it is false only for the first review of a
            // task.
            const bool hasPrior = scheduled.has_value();
            actual = Fsrs7Scheduler::stepMemoryState(truth, actual, rating, hasPrior, gap);
            const Fsrs7NextStates next = Fsrs7Scheduler::nextStatesWithElapsedDays(fsrs7DefaultWeights, scheduled, gap,
                                                                                   options.desiredRetention);
            const Fsrs7ItemState& chosen = rating == 1
                ? next.again
                : (rating == 2 ? next.hard : (rating == 3 ? next.good : next.easy));
            // The gap is in days: an interval of 4 and a draw of 0.25 give 4 × 0.75 = 3.
            scheduled = chosen.state;
            // At least ten minutes, as the app's own minimum intervals make it.
            gap = std::max(chosen.interval, 10.0 / 1440.0) * (0.5 + random.unit());
        }
        sequences.push_back(std::move(sequence));
    }
    return sequences;
}

} // namespace bw::synthetic
