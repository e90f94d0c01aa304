/*
 * Checks arithmetic on dual numbers, which carry a value together with its derivative by each
 * weight, and the FSRS-7 forward pass built on it. The tests climb from single operations to one
 * review step, then to agreement with the plain scheduler and finally to the loss gradient of a
 * whole batch. When several fail, the earliest is therefore the best place to start.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/features/algorithm/domain/fsrs7_forward_pass.h"
#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "app/features/algorithm/domain/fsrs7_trainer.h"

namespace {

using bw::fsrs7DefaultWeights;
using bw::Fsrs7Dual;
using bw::Fsrs7MemoryStateDual;

TEST(Fsrs7Dual, ConstantsAndVariables)
{
    // A variable is seeded with derivative 1 in its own slot and 0 elsewhere; a constant has zeros
    // throughout.
    const Fsrs7Dual v = Fsrs7Dual::variable(5, 0.6457);
    EXPECT_EQ(v.value, 0.6457);
    for (std::size_t i = 0; i < v.grad.size(); ++i)
        EXPECT_EQ(v.grad[i], i == 5 ? 1.0 : 0.0);
    const Fsrs7Dual c = Fsrs7Dual::constant(3);
    EXPECT_EQ(c.value, 3.0);
    for (double g : c.grad)
        EXPECT_EQ(g, 0.0);
}

TEST(Fsrs7Dual, ClampKeepsDerivativesAtTheBoundsAndDropsThemOutside)
{
    Fsrs7Dual a = Fsrs7Dual::variable(2, 1.0);
    // A value exactly on a bound still counts as inside and keeps its derivative, so a weight
    // resting there can still be moved by training.
    EXPECT_EQ(Fsrs7Dual::clamp(a, 1.0, 10.0).grad[2], 1.0);
    a.value = 10.0;
    EXPECT_EQ(Fsrs7Dual::clamp(a, 1.0, 10.0).grad[2], 1.0);
    a.value = 10.5;
    const Fsrs7Dual above = Fsrs7Dual::clamp(a, 1.0, 10.0);
    EXPECT_EQ(above.value, 10.0);
    EXPECT_EQ(above.grad[2], 0.0);
    a.value = 0.5;
    EXPECT_EQ(Fsrs7Dual::clamp(a, 1.0, 10.0).grad[2], 0.0);
    // NaN must pass through and not turn into one of the bounds, which would hide a broken
    // calculation.
    a.value = std::nan("");
    EXPECT_TRUE(std::isnan(Fsrs7Dual::clamp(a, 1.0, 10.0).value));

    Fsrs7Dual u = Fsrs7Dual::variable(0, 60.0);
    EXPECT_EQ(Fsrs7Dual::clampMax(u).grad[0], 1.0);
    u.value = 60.5;
    EXPECT_EQ(Fsrs7Dual::clampMax(u).value, 60.0);
    EXPECT_EQ(Fsrs7Dual::clampMax(u).grad[0], 0.0);
}

TEST(Fsrs7Dual, ArithmeticRules)
{
    Fsrs7Dual a = Fsrs7Dual::constant(4);
    // Every slot gets a different number, so a skipped or swapped slot would be noticed.
    for (std::size_t i = 0; i < a.grad.size(); ++i)
        a.grad[i] = static_cast<double>(i + 1);
    // The constant is the left operand: 10 - 4 = 6, and each derivative changes sign.
    const Fsrs7Dual s = Fsrs7Dual::constSub(a, 10);
    EXPECT_EQ(s.value, 6.0);
    for (std::size_t i = 0; i < s.grad.size(); ++i)
        EXPECT_EQ(s.grad[i], -static_cast<double>(i + 1));

    const Fsrs7Dual x = Fsrs7Dual::variable(0, 2.0);
    const Fsrs7Dual y = Fsrs7Dual::variable(1, 3.0);
    // By the quotient rule the derivatives are 1/y = 1/3 and -x/y² = -2/9.
    const Fsrs7Dual q = Fsrs7Dual::div(x, y);
    EXPECT_DOUBLE_EQ(q.grad[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(q.grad[1], -2.0 / 9.0);
    // Base and exponent both vary, so there are two derivatives: y·x^(y-1) = 3·4 by the base and
    // x^y·ln x = 8·ln 2 by the exponent.
    const Fsrs7Dual p = Fsrs7Dual::pow(x, y); // x^y
    EXPECT_DOUBLE_EQ(p.value, 8.0);
    EXPECT_DOUBLE_EQ(p.grad[0], 3.0 * 4.0);
    EXPECT_DOUBLE_EQ(p.grad[1], 8.0 * std::log(2.0));
}

TEST(Fsrs7ForwardPass, FirstGoodReviewAndItsDerivatives)
{
    const auto w = bw::fsrs7DualParams(fsrs7DefaultWeights);
    const Fsrs7MemoryStateDual zero{Fsrs7Dual::constant(0), Fsrs7Dual::constant(0), Fsrs7Dual::constant(0)};
    const auto s = bw::fsrs7StepDual(w, 3, zero, 0, 0.0);
    // A first review rated 3 takes its stability straight from the weight at index 2, so the
    // derivative there is 1. S_fast is 0.8 of it, 3.13768, and D depends only on the weights at 4
    // and 5.
    EXPECT_EQ(s.S.value, 3.9221);
    EXPECT_DOUBLE_EQ(s.S_fast.value, 3.13768);
    EXPECT_NEAR(s.D.value, 3.53072398, 1e-8);
    for (std::size_t i = 0; i < s.S.grad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.S.grad[i], i == 2 ? 1.0 : 0.0);
        EXPECT_EQ(s.S_fast.grad[i], i == 2 ? 0.8 : 0.0);
        if (i == 4)
            EXPECT_EQ(s.D.grad[i], 1.0);
        else if (i == 5)
            EXPECT_NEAR(s.D.grad[i], -7.27575204, 1e-8);
        else
            EXPECT_EQ(s.D.grad[i], 0.0);
    }
}

TEST(Fsrs7ForwardPass, ValuesAgreeWithTheScheduler)
{
    const auto w = bw::fsrs7DualParams(fsrs7DefaultWeights);
    // The fields here are in the order S, D, S_fast, whereas the dual state below is filled as S,
    // S_fast, D. Mixing them up would still compile.
    const bw::Fsrs7MemoryState states[] = {{3.9221, 3.53072398, 3.13768}, {0.1104, 6.1686, 0.08832}, {40, 8, 300}};
    for (const auto& st : states) {
        for (int r = 1; r <= 4; ++r) {
            for (double t : {0.007, 1.0, 30.0}) {
                SCOPED_TRACE(testing::Message() << st.toString().toStdString() << " r=" << r << " t=" << t);
                const Fsrs7MemoryStateDual d{Fsrs7Dual::constant(st.S), Fsrs7Dual::constant(st.S_fast),
                                             Fsrs7Dual::constant(st.D)};
                const auto next = bw::fsrs7StepDual(w, r, d, 1, t);
                const auto plain = bw::Fsrs7Scheduler::stepMemoryState(fsrs7DefaultWeights, st, r, true, t);
                // The tolerance grows with the value because the stabilities differ widely in
                // size; the recall probability stays between 0 and 1, so a fixed one is enough
                // there.
                EXPECT_NEAR(next.S.value, plain.S, plain.S * 1e-13);
                EXPECT_NEAR(next.S_fast.value, plain.S_fast, plain.S_fast * 1e-13);
                EXPECT_NEAR(next.D.value, plain.D, plain.D * 1e-13);
                EXPECT_NEAR(bw::fsrs7ForgettingCurve(w, d.S, d.S_fast, d.D, t).value,
                            bw::Fsrs7Scheduler::forgettingCurve(fsrs7DefaultWeights, st, t), 1e-14);
            }
        }
    }
}

TEST(Fsrs7ForwardPass, LossGradientMatchesFiniteDifferences)
{
    // Three tasks with lapses, Hard and Easy, so both blocks and every rating path run.
    const std::vector<bw::Fsrs7TrainingSequence> sequences = {
        {{{3, 0}, {3, 4.1}, {1, 20}, {2, 0.3}, {3, 1.5}, {4, 6}}},
        {{{1, 0}, {3, 0.01}, {3, 1.2}, {4, 5.5}, {2, 14}}},
        {{{4, 0}, {4, 12}, {1, 80}, {3, 0.2}}},
    };
    const auto recency = bw::fsrs7_training::recencyWeights(3);
    const auto batch = bw::fsrs7_training::buildBatch(sequences, recency, 0, 3);

    bw::Fsrs7Weights params = fsrs7DefaultWeights;
    params[8] = 0.1;   // off their lower bound so both sides of the
    params[29] = 0.05; // difference stay on the same branch
    params[14] = 1.2;
    const auto [grad, loss] = bw::fsrs7WindowedLossAndGrad(params, batch);
    EXPECT_GT(loss, 0.0);
    for (std::size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(i);
        const double h = 1e-6;
        auto up = params;
        auto down = params;
        up[i] += h;
        down[i] -= h;
        // A central difference: the loss is taken a step h above and below one weight and divided
        // by 2h, which cancels the first-order error of a one-sided step.
        const double numeric = (bw::fsrs7WindowedLossAndGrad(up, batch).second
                                - bw::fsrs7WindowedLossAndGrad(down, batch).second)
            / (2 * h);
        // The allowed error is relative for slopes above 1 and a flat 1e-5 for smaller ones, where
        // a relative limit would ask for more than the numeric slope can give.
        EXPECT_NEAR(grad[i], numeric, 1e-5 * std::max(1.0, std::abs(numeric)));
    }
}

} // namespace
