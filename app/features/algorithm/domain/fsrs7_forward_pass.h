#pragma once

#include <array>

#include "app/features/algorithm/domain/fsrs7_dual.h"

namespace bw {

// The dual weights of one forward pass: w[i] is Fsrs7Dual::variable(i, w_i).
// The terms that depend on the weights alone are worked out once here; they
// are the same operations on the same operands, so the results are unchanged.
struct Fsrs7DualParams
{
    std::array<Fsrs7Dual, fsrs7WeightCount> w;

    Fsrs7Dual w33Minus03; // fast decay exponent
    Fsrs7Dual lnW25;
    Fsrs7Dual negDecayS;
    Fsrs7Dual factorS; // w26^(1/−decayS) − 1
    Fsrs7Dual w32Minus03;
    Fsrs7Dual w31Minus05;
    Fsrs7Dual negW29;
    Fsrs7Dual negW6;
    std::array<Fsrs7Dual, 4> initDifficulty; // by rating 1..4, not clamped
    Fsrs7Dual initDifficultyEasyPull;        // initDifficulty(4) · 0.01
    Fsrs7Dual slowGrowth;                    // exp(w7 − 1.5)
    Fsrs7Dual fastGrowth;                    // exp(w15 − 1.5)
    Fsrs7Dual negW8;
    Fsrs7Dual negW16;
};

[[nodiscard]] Fsrs7DualParams fsrs7DualParams(const Fsrs7Weights& weights);

[[nodiscard]] Fsrs7Dual fsrs7InitStability(const Fsrs7DualParams& w, int r);
[[nodiscard]] Fsrs7Dual fsrs7InitDifficulty(const Fsrs7DualParams& w, int r);
[[nodiscard]] Fsrs7Dual fsrs7ForgettingCurve(const Fsrs7DualParams& w, const Fsrs7Dual& S, const Fsrs7Dual& S_fast,
                                             const Fsrs7Dual& D, double t);
[[nodiscard]] Fsrs7Dual fsrs7FastComponentRecall(const Fsrs7DualParams& w, const Fsrs7Dual& S_fast, double t);
[[nodiscard]] Fsrs7Dual fsrs7StabilityForSet(const Fsrs7DualParams& w, const Fsrs7Dual& s, const Fsrs7Dual& D,
                                             const Fsrs7Dual& R, int r, int b);
[[nodiscard]] Fsrs7Dual fsrs7NextDifficulty(const Fsrs7DualParams& w, const Fsrs7Dual& D, int r, const Fsrs7Dual& R);
[[nodiscard]] Fsrs7MemoryStateDual fsrs7StepDual(const Fsrs7DualParams& w, int r, const Fsrs7MemoryStateDual& state,
                                                 int position, double t);

// The mixed recall and the fast component's own recall of one state that is
// already clamped, at t ≥ 0. The trainer's loss and its state step see the same
// curve at one review, so it is evaluated once for both.
struct Fsrs7DualRecalls
{
    Fsrs7Dual R;
    Fsrs7Dual Rf;
};
[[nodiscard]] Fsrs7DualRecalls fsrs7Recalls(const Fsrs7DualParams& w, const Fsrs7MemoryStateDual& clamped, double t);
[[nodiscard]] Fsrs7MemoryStateDual fsrs7ClampStateDual(const Fsrs7MemoryStateDual& state);
// The update of an item with memory from a clamped state and its recalls.
[[nodiscard]] Fsrs7MemoryStateDual fsrs7StepFromRecalls(const Fsrs7DualParams& w, int r,
                                                        const Fsrs7MemoryStateDual& clamped,
                                                        const Fsrs7DualRecalls& recalls);

} // namespace bw
