/*
 * Fits the 34 weights to a review history by lowering the weighted log loss of the predicted
 * recalls. A run filters the entries, sorts the sequences, gives later ones more weight and cuts
 * the list into batches. In each epoch the batches come in shuffled order: one is laid out, its
 * gradient computed with dual numbers and joined with the prior's, then Adam steps and the weights
 * are clipped. Each step starts from the weights the last one left, so batches cannot be exchanged
 * without changing the result.
 */
#include "app/features/algorithm/domain/fsrs7_trainer.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <numeric>

#include "app/features/algorithm/domain/fsrs7_forward_pass.h"
#include "app/features/algorithm/domain/fsrs7_host_adam.h"
#include "platform/numeric/random.h"
#include "platform/numeric/vector_state.h"

namespace bw {

namespace {

using Dual = Fsrs7Dual;

// Compared with the number of usable reviews; the course of the loss plays no part in the flag.
constexpr int convergedReviewCount = 200;
constexpr double emptyObservedRetention = 0.5;
// Bounds what one review can add to the loss: ln(0.0001) is about −9.21, where ln(0) would be
// infinite.
constexpr double minTrainedRecall = 0.0001;
constexpr double maxTrainedRecall = 0.9999;

// Rating 0 must not get through, because the batches use it to mark padding and a sequence ends at
// the first one.
bool isUsable(const Fsrs7ReviewLogEntry& e)
{
    return e.rating >= 1 && e.rating <= 4 && std::isfinite(e.deltaT);
}

double sortKey(const Fsrs7TrainingSequence& s)
{
    return s.entries.empty() ? 0.0 : s.entries.back().deltaT;
}

// Needs at least 34 elements in v, since the copy takes its length from the array.
Fsrs7Weights toArray(const std::vector<double>& v)
{
    Fsrs7Weights a{};
    std::copy_n(v.begin(), a.size(), a.begin());
    return a;
}

bool allFinite(const std::vector<double>& v)
{
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

} // namespace

Fsrs7TrainingResult Fsrs7Trainer::train(const std::vector<Fsrs7TrainingSequence>& sequences) const
{
    // Without a stop token the run always completes.
    return *train(sequences, Fsrs7TrainingControl{});
}

namespace fsrs7_training {

// A sequence that loses all its entries stays in the list as an empty one, so it still counts in
// the recency weights and in the scale of the prior.
std::vector<Fsrs7TrainingSequence> usableSequences(const std::vector<Fsrs7TrainingSequence>& sequences)
{
    std::vector<Fsrs7TrainingSequence> out;
    out.reserve(sequences.size());
    for (const Fsrs7TrainingSequence& s : sequences) {
        Fsrs7TrainingSequence kept;
        kept.entries.reserve(s.entries.size());
        std::copy_if(s.entries.begin(), s.entries.end(), std::back_inserter(kept.entries), isUsable);
        out.push_back(std::move(kept));
    }
    return out;
}

std::vector<Fsrs7TrainingSequence> orderByLastReviewTime(std::vector<Fsrs7TrainingSequence> sequences)
{
    // Total order on doubles, so a NaN key cannot break the sort; stable, so
    // equal keys keep their input order and a run is reproducible.
    std::stable_sort(sequences.begin(), sequences.end(),
                     [](const auto& a, const auto& b) { return std::strong_order(sortKey(a), sortKey(b)) < 0; });
    return sequences;
}

std::vector<double> recencyWeights(int count)
{
    std::vector<double> weights(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // A single sequence would divide 0 by 0; it gets q = 0 and thus 0.25.
        const double q = count == 1 ? 0.0 : static_cast<double>(i) / (count - 1);
        weights[static_cast<std::size_t>(i)] = ((q * q) * q) * 0.75 + 0.25;
    }
    return weights;
}

// Each pair is a start and a size. The last range takes what remains, and a count of 0 gives no
// range.
std::vector<std::pair<int, int>> batchRanges(int count)
{
    std::vector<std::pair<int, int>> ranges;
    for (int start = 0; start < count; start += maxBatchSequences)
        ranges.emplace_back(start, std::min(start + maxBatchSequences, count) - start);
    return ranges;
}

Fsrs7WindowedBatch buildBatch(const std::vector<Fsrs7TrainingSequence>& sorted, const std::vector<double>& recency,
                              int start, int size)
{
    std::size_t longest = 0;
    for (int j = 0; j < size; ++j)
        longest = std::max(longest, sorted[static_cast<std::size_t>(start + j)].entries.size());
    // The window is as long as the batch's longest sequence, up to the maximum; of a longer
    // sequence the first n reviews are used.
    const int n = static_cast<int>(std::min<std::size_t>(longest, maxWindowLength));
    const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(size);

    // Cells that no review fills keep rating 0, which the loss loop reads as the end of a
    // sequence.
    Fsrs7WindowedBatch batch{std::vector<double>(cells, 0.0),
                             std::vector<int>(cells, 0),
                             std::vector<double>(cells, 0.0),
                             std::vector<double>(cells, 0.0),
                             n,
                             size};
    for (int j = 0; j < size; ++j) {
        const auto& entries = sorted[static_cast<std::size_t>(start + j)].entries;
        const int length = std::min(n, static_cast<int>(entries.size()));
        for (int k = 0; k < length; ++k) {
            // Reviews at the same position lie side by side: with size 3, position 2 of sequence 1
            // is cell 2 · 3 + 1 = 7. The loss function's cell() must use the same layout.
            const auto idx = static_cast<std::size_t>(k) * static_cast<std::size_t>(size) + static_cast<std::size_t>(j);
            const Fsrs7ReviewLogEntry& e = entries[static_cast<std::size_t>(k)];
            batch.deltaTs[idx] = e.deltaT;
            batch.ratings[idx] = e.rating;
            // Only Again counts as forgotten; Hard, Good and Easy are recalls.
            batch.labels[idx] = e.rating == 1 ? 0.0 : 1.0;
            batch.weights[idx] = recency[static_cast<std::size_t>(start + j)];
        }
    }
    return batch;
}

} // namespace fsrs7_training

BW_FSRS7_VECTOR_CLONES std::pair<Fsrs7Weights, double> fsrs7WindowedLossAndGrad(const Fsrs7Weights& params,
                                                                                const Fsrs7WindowedBatch& batch)
{
    // The caller may just have run library code (the review log's read, a
    // progress report) that leaves the vector registers' upper halves in use.
    platform::clearUpperVectorState();
    // The weights are fixed during one batch, so their dual terms serve every sequence in it.
    const Fsrs7DualParams w = fsrs7DualParams(params);
    Fsrs7Weights grad{};
    double loss = 0.0;
    const int n = batch.windowLength;
    const int b = batch.batchSize;
    const auto cell = [b](int k, int j) {
        return static_cast<std::size_t>(k) * static_cast<std::size_t>(b) + static_cast<std::size_t>(j);
    };

    for (int j = 0; j < b; ++j) {
        // Each sequence starts as an item never seen. The state carries its derivatives along, so
        // a later loss also reaches the weights that shaped earlier reviews.
        Fsrs7MemoryStateDual state{Dual::constant(0.0), Dual::constant(0.0), Dual::constant(0.0)};
        for (int k = 0; k < n; ++k) {
            const std::size_t idx = cell(k, j);
            const int r = batch.ratings[idx];
            // Padding only follows the reviews, so nothing usable comes after it.
            if (r == 0)
                break;
            // The first review has no earlier state that could predict it, so it sets up the
            // memory without adding to the loss.
            const bool hasLoss = k >= 1 && batch.weights[idx] != 0.0;
            // A step is needed only if another review follows to read the new state.
            const bool hasStep = k + 1 < n && batch.ratings[cell(k + 1, j)] != 0;
            if (k == 0) {
                if (hasStep)
                    state = fsrs7StepDual(w, r, state, k, batch.deltaTs[idx]);
                continue;
            }
            if (!hasLoss && !hasStep)
                continue;
            // The loss and the step see the same curve at this review.
            const double t = batch.deltaTs[idx] < 0.0 ? 0.0 : batch.deltaTs[idx];
            const Fsrs7MemoryStateDual clamped = fsrs7ClampStateDual(state);
            const Fsrs7DualRecalls recalls = fsrs7Recalls(w, clamped, t);
            if (hasLoss) {
                const Dual recall = Dual::clamp(recalls.R, minTrainedRecall, maxTrainedRecall);
                // The factor is the probability given to what happened, and the term is −weight ·
                // ln(p). A success at recall 0.8 with weight 0.5 adds about 0.112.
                const Dual p = batch.labels[idx] == 0.0 ? Dual::constSub(recall, 1.0) : recall;
                const Dual term = Dual::mulConst(Dual::ln(p), -batch.weights[idx]);
                loss = loss + term.value;
                for (std::size_t i = 0; i < grad.size(); ++i)
                    grad[i] = grad[i] + term.grad[i];
            }
            // Comes after the loss because it replaces the state that the recall was predicted
            // from.
            if (hasStep)
                state = fsrs7StepFromRecalls(w, r, clamped, recalls);
        }
    }
    return {grad, loss};
}

std::optional<Fsrs7TrainingResult> TrueFsrs7Trainer::train(const std::vector<Fsrs7TrainingSequence>& input,
                                                           const Fsrs7TrainingControl& control) const
{
    using namespace fsrs7_training;
    std::vector<Fsrs7TrainingSequence> sequences = usableSequences(input);

    long long total = 0;
    long long lapses = 0;
    for (const auto& s : sequences) {
        total += static_cast<long long>(s.entries.size());
        lapses += std::count_if(s.entries.begin(), s.entries.end(), [](const auto& e) { return e.rating < 3; });
    }
    const std::vector<double> defaults(fsrs7DefaultWeights.begin(), fsrs7DefaultWeights.end());
    // Leaves before the retention is divided by total, with the default weights and a retention of
    // 0.5.
    if (total == 0)
        return Fsrs7TrainingResult{defaults, false, 0, emptyObservedRetention};

    // sequences is moved from here, so the counts above had to be taken first.
    const std::vector<Fsrs7TrainingSequence> sorted = orderByLastReviewTime(std::move(sequences));
    const int count = static_cast<int>(sorted.size());
    const std::vector<double> recency = recencyWeights(count);
    // Training starts at the prior itself, so the penalty's gradient is zero on the first step and
    // grows as the weights move away.
    const std::vector<double>& prior = defaults;
    std::vector<double> params = defaults;
    // Batches are laid out when they are used, so memory grows with the
    // history and not with every padded batch held at once.
    const std::vector<std::pair<int, int>> ranges = batchRanges(count);

    const double observedRetention = 1.0 - static_cast<double>(lapses) / static_cast<double>(total);
    const bool converged = total >= convergedReviewCount;
    const Fsrs7TrainingResult fallback{prior, converged, total, observedRetention};
    if (ranges.empty())
        return fallback;

    Fsrs7HostAdam adam(fsrs7WeightCount);
    // Created once per run: later epochs continue the same random sequence and so get other
    // orders, while the same seed repeats the run.
    platform::SeededRandom random(shuffleSeed);
    const int stepsTotal = epochs * static_cast<int>(ranges.size());
    int stepsDone = 0;
    std::vector<double> g(fsrs7WeightCount);
    for (int epoch = 0; epoch < epochs; ++epoch) {
        std::vector<int> order(ranges.size());
        std::iota(order.begin(), order.end(), 0);
        platform::shuffleInPlace(order, random);
        for (const int index : order) {
            // Asked before each batch, so a stop waits for one batch at most. The caller then gets
            // no result rather than half-trained weights.
            if (control.stopToken.stop_requested())
                return std::nullopt;
            const auto [start, size] = ranges[static_cast<std::size_t>(index)];
            const Fsrs7WindowedBatch batch = buildBatch(sorted, recency, start, size);
            const auto [gLoss, lossValue] = fsrs7WindowedLossAndGrad(toArray(params), batch);
            (void)lossValue;
            const auto [gPrior, priorValue] = fsrs7L2PenaltyValueAndGrad(params, prior, size, count);
            (void)priorValue;
            for (std::size_t i = 0; i < g.size(); ++i)
                g[i] = gLoss[i] + gPrior[i];
            adam.step(params, g);
            // Has to follow the step, so that the next forward pass sees weights within their
            // limits.
            fsrs7ClipParametersInPlace(params);
            ++stepsDone;
            if (control.onProgress)
                control.onProgress(stepsDone, stepsTotal);
        }
    }

    if (!allFinite(params))
        return fallback;
    // Smoothing allows w0 up to 100, but the clipping table ends at 50, so clipping comes last.
    // Its chained lower bounds keep w0 to w3 in ascending order.
    fsrs7SmoothInitialStabilities(params);
    fsrs7ClipParametersInPlace(params);
    return Fsrs7TrainingResult{std::move(params), converged, total, observedRetention};
}

} // namespace bw
