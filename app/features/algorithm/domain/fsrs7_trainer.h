#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "app/features/algorithm/domain/fsrs7_memory_state.h"

namespace bw {

struct Fsrs7ReviewLogEntry
{
    int rating = 0;      // 1..4
    double deltaT = 0.0; // days since the task's previous review, 0 for its first
    bool operator==(const Fsrs7ReviewLogEntry&) const = default;
};

struct Fsrs7TrainingSequence
{
    std::vector<Fsrs7ReviewLogEntry> entries; // one task's reviews, oldest first
    bool operator==(const Fsrs7TrainingSequence&) const = default;
};

struct Fsrs7TrainingResult
{
    std::vector<double> weights;
    bool converged = false;
    long long reviewCount = 0;
    double observedRetention = 0.0;
    bool operator==(const Fsrs7TrainingResult&) const = default;
};

// Lets a worker report progress and be stopped. onProgress is called on the
// training thread after each batch step with (steps done, steps in the run).
struct Fsrs7TrainingControl
{
    std::stop_token stopToken = {};
    std::function<void(int done, int total)> onProgress = {};
};

class Fsrs7Trainer
{
public:
    virtual ~Fsrs7Trainer() = default;

    // Empty when the control's stop was requested before the run ended.
    [[nodiscard]] virtual std::optional<Fsrs7TrainingResult> train(const std::vector<Fsrs7TrainingSequence>& sequences,
                                                                   const Fsrs7TrainingControl& control) const = 0;
    [[nodiscard]] Fsrs7TrainingResult train(const std::vector<Fsrs7TrainingSequence>& sequences) const;
};

// Gradient descent on a recency-weighted log loss with a prior toward the
// default weights. A pure function of its input: same input, same weights.
class TrueFsrs7Trainer final : public Fsrs7Trainer
{
public:
    using Fsrs7Trainer::train;
    [[nodiscard]] std::optional<Fsrs7TrainingResult> train(const std::vector<Fsrs7TrainingSequence>& sequences,
                                                           const Fsrs7TrainingControl& control) const override;
};

// One batch laid out position-major: review k of sequence j sits at k · B + j;
// an empty cell holds deltaT 0, rating 0, label 0 and weight 0.
struct Fsrs7WindowedBatch
{
    std::vector<double> deltaTs;
    std::vector<int> ratings;
    std::vector<double> labels;
    std::vector<double> weights;
    int windowLength = 0;
    int batchSize = 0;
};

// (gradient by the 34 weights, summed weighted log loss) of one batch.
[[nodiscard]] std::pair<Fsrs7Weights, double> fsrs7WindowedLossAndGrad(const Fsrs7Weights& params,
                                                                       const Fsrs7WindowedBatch& batch);

// The trainer's steps, exposed for tests.
namespace fsrs7_training {

inline constexpr int epochs = 9;
inline constexpr int maxBatchSequences = 512;
inline constexpr int maxWindowLength = 1024;
inline constexpr unsigned long long shuffleSeed = 2023;

// Entries a run can learn from: ratings 1..4 with a finite gap. Anything else
// (a rating that arrived out of range, a broken gap) is dropped, so one bad
// row cannot spoil the whole run.
[[nodiscard]] std::vector<Fsrs7TrainingSequence> usableSequences(const std::vector<Fsrs7TrainingSequence>& sequences);
[[nodiscard]] std::vector<Fsrs7TrainingSequence> orderByLastReviewTime(std::vector<Fsrs7TrainingSequence> sequences);
[[nodiscard]] std::vector<double> recencyWeights(int count);
// [start, start + size) ranges of the sorted sequences, one per batch.
[[nodiscard]] std::vector<std::pair<int, int>> batchRanges(int count);
[[nodiscard]] Fsrs7WindowedBatch buildBatch(const std::vector<Fsrs7TrainingSequence>& sorted,
                                            const std::vector<double>& recency, int start, int size);

} // namespace fsrs7_training

} // namespace bw
