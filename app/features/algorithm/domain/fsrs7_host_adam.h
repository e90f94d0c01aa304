#pragma once

#include <utility>
#include <vector>

#include "app/features/algorithm/domain/fsrs7_memory_state.h"

namespace bw {

// Adam for the trainer's weights: one per training run, not shared.
class Fsrs7HostAdam
{
public:
    explicit Fsrs7HostAdam(int count);

    void step(std::vector<double>& weights, const std::vector<double>& gradient);

    [[nodiscard]] const std::vector<double>& m() const noexcept { return m_m; }
    [[nodiscard]] const std::vector<double>& v() const noexcept { return m_v; }
    [[nodiscard]] int t() const noexcept { return m_t; }

private:
    std::vector<double> m_m;
    std::vector<double> m_v;
    int m_t = 0;
};

// Gradient and value of the Gaussian prior that pulls the weights toward
// the starting ones, scaled by this batch's share (B / N) of one epoch.
[[nodiscard]] std::pair<std::vector<double>, double> fsrs7L2PenaltyValueAndGrad(const std::vector<double>& weights,
                                                                                const std::vector<double>& prior,
                                                                                int batchSize, int sequenceCount);

// Forces each weight into its interval, in index order; the lower bounds of
// w1, w2, w3 and w26 are the values just written for w0, w1, w2 and w25.
void fsrs7ClipParametersInPlace(std::vector<double>& weights);

// x within [lower, upper]; a non-finite x comes out at the lower bound.
[[nodiscard]] double fsrs7ClampSafe(double x, double lower, double upper);

// Makes w0 ≤ w1 ≤ w2 ≤ w3 within [0.0001, 100].
void fsrs7SmoothInitialStabilities(std::vector<double>& weights);

} // namespace bw
