/*
 * Computes recall, stability and difficulty on dual numbers, so that each result carries its
 * derivatives by the 34 weights. fsrs7DualParams has to run first for a set of weights; it
 * prepares the terms that depend on the weights alone, and the other functions read them. A review
 * step clamps the state, gets the recalls for the elapsed days, and from these derives both new
 * stabilities and the new difficulty. Branches compare values only, and the chosen side brings its
 * own derivatives along.
 */
#include "app/features/algorithm/domain/fsrs7_forward_pass.h"

#include <cstddef>

namespace bw {

namespace {

using Dual = Fsrs7Dual;

// Above zero because the curves divide by a stability and take its logarithm.
constexpr double minStability = 0.0001;
constexpr double maxStability = 36500.0;

int clampRating(int r)
{
    return r < 1 ? 1 : (r > 4 ? 4 : r);
}

const Dual& at(const Fsrs7DualParams& w, int i)
{
    return w.w[static_cast<std::size_t>(i)];
}

// w4 - exp(w5 * (r - 1)) + 1, which is w4 itself for rating 1. The result is not yet limited to
// 1..10; fsrs7StepDual does that. Only weights 4 and 5 are read, so it can run while p is still
// being filled.
Dual rawInitDifficulty(const Fsrs7DualParams& p, int r)
{
    r = clampRating(r);
    return Dual::addConst(Dual::add(at(p, 4), Dual::neg(Dual::exp(Dual::mulConst(at(p, 5), r - 1)))), 1.0);
}

// lnSFast is handed back because fsrs7Recalls needs the same logarithm for the weight of the fast
// curve.
struct FastPart
{
    Dual lnSFast;
    Dual negDecayF;
    Dual rf;
};

// Sf clamped, t ≥ 0. Powers are exp(y · ln x) throughout.
BW_FSRS7_VECTOR_CLONES FastPart fastPart(const Fsrs7DualParams& p, const Dual& sFast, double t)
{
    Dual lnSFast = Dual::ln(sFast);
    // The decay is w23 * Sf^(w33 - 0.3). Its lower bound keeps the division by it below finite.
    Dual negDecayF = Dual::neg(
        Dual::clamp(Dual::mul(at(p, 23), Dual::exp(Dual::mul(p.w33Minus03, lnSFast))), 0.01, 0.95));
    // w25^(-1 / decay) - 1, with the exponent capped at 60 against overflow. For w25 = 0.9 and a
    // decay of 0.5 this is 0.9^-2 - 1 = 0.2346.
    const Dual factorF = Dual::addConst(
        Dual::exp(Dual::clampMax(Dual::mul(p.lnW25, Dual::div(Dual::constant(1.0), negDecayF)))), -1.0);
    const Dual base = Dual::addConst(Dual::mul(Dual::div(Dual::constant(t), sFast), factorF), 1.0);
    // Recall is 1 at t = 0. At t = Sf it is w25, unless the cap applied: 1.2346^-0.5 = 0.9.
    Dual rf = Dual::pow(base, negDecayF);
    return {std::move(lnSFast), std::move(negDecayF), std::move(rf)};
}

} // namespace

Fsrs7DualParams fsrs7DualParams(const Fsrs7Weights& weights)
{
    Fsrs7DualParams p;
    // Each weight starts with derivative 1 at its own index; the terms below inherit theirs from
    // these, so this loop comes first. Later lines also build on earlier ones, as factorS does on
    // negDecayS.
    for (int i = 0; i < fsrs7WeightCount; ++i)
        p.w[static_cast<std::size_t>(i)] = Dual::variable(i, weights[static_cast<std::size_t>(i)]);
    p.w33Minus03 = Dual::addConst(at(p, 33), -0.3);
    p.lnW25 = Dual::ln(at(p, 25));
    p.negDecayS = Dual::neg(Dual::clamp(at(p, 24), 0.01, 0.95));
    p.factorS = Dual::addConst(Dual::pow(at(p, 26), Dual::div(Dual::constant(1.0), p.negDecayS)), -1.0);
    p.w32Minus03 = Dual::addConst(at(p, 32), -0.3);
    p.w31Minus05 = Dual::addConst(at(p, 31), -0.5);
    p.negW29 = Dual::neg(at(p, 29));
    p.negW6 = Dual::neg(at(p, 6));
    for (int r = 1; r <= 4; ++r)
        p.initDifficulty[static_cast<std::size_t>(r - 1)] = rawInitDifficulty(p, r);
    p.initDifficultyEasyPull = Dual::mulConst(p.initDifficulty[3], 0.01);
    p.slowGrowth = Dual::exp(Dual::addConst(at(p, 7), -1.5));
    p.fastGrowth = Dual::exp(Dual::addConst(at(p, 15), -1.5));
    p.negW8 = Dual::neg(at(p, 8));
    p.negW16 = Dual::neg(at(p, 16));
    return p;
}

// Weights 0 to 3 are the first stabilities for ratings 1 to 4.
Fsrs7Dual fsrs7InitStability(const Fsrs7DualParams& w, int r)
{
    return at(w, clampRating(r) - 1);
}

Fsrs7Dual fsrs7InitDifficulty(const Fsrs7DualParams& w, int r)
{
    return w.initDifficulty[static_cast<std::size_t>(clampRating(r) - 1)];
}

// fsrs7Recalls and fsrs7StepFromRecalls do not clamp the state they are given and rely on this
// having run.
BW_FSRS7_VECTOR_CLONES Fsrs7MemoryStateDual fsrs7ClampStateDual(const Fsrs7MemoryStateDual& state)
{
    return {Dual::clamp(state.S, minStability, maxStability), Dual::clamp(state.S_fast, minStability, maxStability),
            Dual::clamp(state.D, 1.0, 10.0)};
}

BW_FSRS7_VECTOR_CLONES Fsrs7DualRecalls fsrs7Recalls(const Fsrs7DualParams& p, const Fsrs7MemoryStateDual& c, double t)
{
    const FastPart fast = fastPart(p, c.S_fast, t);
    // Zero at difficulty 5, where both difficulty factors below become 1.
    const Dual dMinus5 = Dual::addConst(c.D, -5.0);
    const Dual dTime = Dual::exp(Dual::mul(dMinus5, p.w32Minus03));
    const Dual rs = Dual::pow(
        Dual::addConst(Dual::mul(Dual::mul(Dual::div(Dual::constant(t), c.S), p.factorS), dTime), 1.0), p.negDecayS);
    // The two weights of the mean: w27 * Sf^-w29 for the fast curve, and w28 * S^w30 times a
    // difficulty factor for the slow one.
    const Dual wF = Dual::mul(at(p, 27), Dual::exp(Dual::mul(p.negW29, fast.lnSFast)));
    const Dual wS = Dual::mul(Dual::mul(at(p, 28), Dual::pow(c.S, at(p, 30))),
                              Dual::exp(Dual::mul(dMinus5, p.w31Minus05)));
    // Squeezes the weighted mean from 0..1 into 0.00001..0.99999, so that R and 1 - R both stay
    // above zero. A mean of 0.9 becomes 0.899992.
    Dual r = Dual::addConst(
        Dual::mulConst(Dual::div(Dual::add(Dual::mul(wF, fast.rf), Dual::mul(wS, rs)), Dual::add(wF, wS)), 0.99998),
        0.00001);
    return {std::move(r), fast.rf};
}

Fsrs7Dual fsrs7ForgettingCurve(const Fsrs7DualParams& w, const Fsrs7Dual& S, const Fsrs7Dual& S_fast,
                               const Fsrs7Dual& D, double t)
{
    // A negative time could push the base of the power below zero, where its logarithm is not
    // defined.
    if (t < 0.0)
        t = 0.0;
    return fsrs7Recalls(w, fsrs7ClampStateDual({S, S_fast, D}), t).R;
}

Fsrs7Dual fsrs7FastComponentRecall(const Fsrs7DualParams& w, const Fsrs7Dual& S_fast, double t)
{
    if (t < 0.0)
        t = 0.0;
    return fastPart(w, Dual::clamp(S_fast, minStability, maxStability), t).rf;
}

// b is the first index of a block of eight weights, 7 for the slow stability and 15 for the fast
// one. The result is not clamped.
BW_FSRS7_VECTOR_CLONES Fsrs7Dual fsrs7StabilityForSet(const Fsrs7DualParams& w, const Fsrs7Dual& s, const Fsrs7Dual& D,
                                                      const Fsrs7Dual& R, int r, int b)
{
    const Dual one = Dual::constant(1.0);
    const Dual& hard = r == 2 ? at(w, b + 6) : one;
    const Dual& easy = r == 4 ? at(w, b + 7) : one;
    const Dual oneMinusR = Dual::constSub(R, 1.0);
    const Dual lapse = Dual::mul(
        Dual::mul(at(w, b + 3), Dual::addConst(Dual::pow(Dual::addConst(s, 1.0), at(w, b + 4)), -1.0)),
        Dual::exp(Dual::mul(oneMinusR, at(w, b + 5))));
    // A lapse cannot raise the stability: the smaller of the old value and the formula is taken.
    const Dual sLapse = s.value > lapse.value ? lapse : s;
    if (r <= 1)
        return sLapse;
    const bool slow = b == 7;
    const Dual& growth = slow ? w.slowGrowth : w.fastGrowth;
    const Dual& negExponent = slow ? w.negW8 : w.negW16;
    // The difficulty factor 11 - D runs from 10 at difficulty 1 down to 1 at difficulty 10.
    const Dual g = Dual::mul(Dual::mul(growth, Dual::constSub(D, 11.0)), Dual::pow(s, negExponent));
    // The gain depends on 1 - R: with recall near 1 the exponential is near 1 and s hardly grows.
    const Dual sRecall = Dual::mul(
        s,
        Dual::addConst(
            Dual::mul(
                Dual::mul(Dual::mul(g, Dual::addConst(Dual::exp(Dual::mul(oneMinusR, at(w, b + 2))), -1.0)), hard),
                easy),
            1.0));
    return sLapse.value < sRecall.value ? sRecall : sLapse;
}

BW_FSRS7_VECTOR_CLONES Fsrs7Dual fsrs7NextDifficulty(const Fsrs7DualParams& w, const Fsrs7Dual& D, int r,
                                                     const Fsrs7Dual& R)
{
    // Rating 3 gives 0, rating 4 gives -w6 and rating 1 gives 2 * w6, which the next step scales
    // by R + 0.1.
    Dual delta = Dual::mulConst(w.negW6, r - 3);
    if (r == 1)
        delta = Dual::mul(delta, Dual::addConst(R, 0.1));
    // Scales delta by (10 - D) / 9, so the change fades out towards 10. D = 5.5 with delta 1 gives
    // 5.5 + 0.5 = 6.
    const Dual d1 = Dual::add(D, Dual::mulConst(Dual::mul(Dual::constSub(D, 10.0), delta), 0.1111111111111111));
    // Pulls one hundredth of the way to the first difficulty of rating 4: with 2 there and d1 = 6,
    // 0.02 + 5.94 = 5.96.
    return Dual::clamp(Dual::add(w.initDifficultyEasyPull, Dual::mulConst(d1, 0.99)), 1.0, 10.0);
}

BW_FSRS7_VECTOR_CLONES Fsrs7MemoryStateDual fsrs7StepFromRecalls(const Fsrs7DualParams& w, int r,
                                                                 const Fsrs7MemoryStateDual& c,
                                                                 const Fsrs7DualRecalls& recalls)
{
    const Dual s = fsrs7StabilityForSet(w, c.S, c.D, recalls.R, r, 7);
    Dual sFast = fsrs7StabilityForSet(w, c.S_fast, c.D, recalls.Rf, r, 15);
    // After rating 1 the fast stability may be at most 0.8 of the new slow one. When the cap
    // applies, the derivatives are those of s.
    if (r == 1) {
        const Dual cap = Dual::mulConst(s, 0.8);
        if (sFast.value > cap.value)
            sFast = cap;
    }
    Dual d = fsrs7NextDifficulty(w, c.D, r, recalls.R);
    return {Dual::clamp(s, minStability, maxStability), Dual::clamp(sFast, minStability, maxStability), std::move(d)};
}

BW_FSRS7_VECTOR_CLONES Fsrs7MemoryStateDual fsrs7StepDual(const Fsrs7DualParams& w, int r,
                                                          const Fsrs7MemoryStateDual& state, int position, double t)
{
    const Fsrs7MemoryStateDual c = fsrs7ClampStateDual(state);
    if (r == 0)
        return c;
    // Tests the state as passed in, because in c the zero has already been raised to minStability.
    if (position == 0 && state.S.value == 0.0) {
        const Dual b = fsrs7InitStability(w, r);
        return {Dual::clamp(b, minStability, maxStability),
                Dual::clamp(Dual::mulConst(b, 0.8), minStability, maxStability),
                Dual::clamp(fsrs7InitDifficulty(w, r), 1.0, 10.0)};
    }
    if (t < 0.0)
        t = 0.0;
    return fsrs7StepFromRecalls(w, r, c, fsrs7Recalls(w, c, t));
}

} // namespace bw
