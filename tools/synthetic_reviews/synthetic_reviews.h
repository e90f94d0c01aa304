#pragma once

#include <cstdint>
#include <vector>

#include "app/features/algorithm/domain/fsrs7_trainer.h"

namespace bw::synthetic {

struct SyntheticReviewOptions
{
    long long reviewCount = 1000; // total over all tasks
    int meanReviewsPerTask = 10;  // tasks get 1 … 2·mean − 1 reviews
    std::uint64_t seed = 1;
    double desiredRetention = 0.9;
};

// Review histories of simulated learners: each task is scheduled with the
// default weights, the gap jittered by ×0.5–1.5, and recalled with the
// probability that a slightly different "true" memory model predicts. The same
// options always give the same histories.
[[nodiscard]] std::vector<Fsrs7TrainingSequence> syntheticTrainingSequences(const SyntheticReviewOptions& options);

// The weights of the simulated learners' memory.
[[nodiscard]] Fsrs7Weights syntheticTrueWeights();

} // namespace bw::synthetic
