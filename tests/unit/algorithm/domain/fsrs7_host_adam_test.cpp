/*
 * Checks the numeric building blocks of the weight training: the Adam step, the clipping and
 * smoothing of weights, and the penalty that ties weights to a prior. The helpers that work in
 * place are given copies, often of the default weights with a few entries spoiled, so the tests
 * show how neighbouring entries and non-finite values are handled.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "app/features/algorithm/domain/fsrs7_host_adam.h"

namespace {

std::vector<double> defaults()
{
    return {bw::fsrs7DefaultWeights.begin(), bw::fsrs7DefaultWeights.end()};
}

TEST(Fsrs7HostAdam, FirstStepMovesAboutTheLearningRateAgainstTheGradient)
{
    bw::Fsrs7HostAdam adam(3);
    std::vector<double> w{1.0, 1.0, 1.0};
    // A first Adam step is about the learning rate times the sign of the gradient, so 1e-3 and -50
    // both move 0.0118. The epsilon in the denominator weighs more on the small gradient, hence
    // its looser tolerance.
    adam.step(w, {1e-3, -50, 0});
    EXPECT_NEAR(w[0], 1.0 - 0.0118, 1e-6);
    EXPECT_NEAR(w[1], 1.0 + 0.0118, 1e-9);
    EXPECT_EQ(w[2], 1.0);
    for (int i = 0; i < 20; ++i)
        adam.step(w, {1e-3, -50, 0});
    EXPECT_EQ(w[2], 1.0);
    EXPECT_EQ(adam.t(), 21);
}

TEST(Fsrs7Bounds, ClippingChainsTheLowerBounds)
{
    auto w = defaults();
    w[0] = 60;
    w[1] = 3;
    w[25] = 0.8;
    w[26] = 0.5;
    bw::fsrs7ClipParametersInPlace(w);
    EXPECT_EQ(w[0], 50.0);
    // The lower bound is the already clipped neighbour: 60 becomes 50, which lifts w[1] from 3 to
    // 50 and then the next two.
    EXPECT_EQ(w[1], 50.0);
    EXPECT_EQ(w[2], 50.0);
    EXPECT_EQ(w[3], 50.0);
    EXPECT_EQ(w[26], 0.8);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto v = defaults();
    v[1] = nan;
    v[5] = inf;
    v[20] = -inf;
    bw::fsrs7ClipParametersInPlace(v);
    EXPECT_EQ(v[1], 0.1104); // the new w0
    EXPECT_EQ(v[5], 0.001);
    EXPECT_EQ(v[20], 0.0);
    // Defaults already lie within their bounds.
    auto d = defaults();
    bw::fsrs7ClipParametersInPlace(d);
    EXPECT_EQ(d, defaults());
}

TEST(Fsrs7Bounds, ClampSafe)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(bw::fsrs7ClampSafe(nan, 1, 2), 1.0);
    EXPECT_EQ(bw::fsrs7ClampSafe(5, nan, 2), 2.0);
    EXPECT_EQ(bw::fsrs7ClampSafe(5, 1, nan), 1.0);
    // Crossed bounds resolve to the lower one.
    EXPECT_EQ(bw::fsrs7ClampSafe(5, 3, 1), 3.0);
}

TEST(Fsrs7Bounds, SmoothingMakesInitialStabilitiesNonDecreasing)
{
    struct Case
    {
        std::vector<double> in, out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{5, 3, 4, 2}, {5, 5, 5, 5}},
        {{0, 0.5, 0.2, 200}, {0.0001, 0.5, 0.5, 100}},
        {{nan, 1, 2, 3}, {100, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in[0]);
        auto w = c.in;
        // A running maximum over values held to 0.0001..100; a NaN in front becomes 100 and so
        // lifts the rest.
        bw::fsrs7SmoothInitialStabilities(w);
        EXPECT_EQ(w, c.out);
    }
}

TEST(Fsrs7Prior, PenaltyGradient)
{
    const auto prior = defaults();
    const auto [g0, v0] = bw::fsrs7L2PenaltyValueAndGrad(prior, prior, 512, 0);
    EXPECT_EQ(v0, 0.0);
    EXPECT_EQ(g0, std::vector<double>(34, 0.0));

    const auto [g1, v1] = bw::fsrs7L2PenaltyValueAndGrad(prior, prior, 512, 1024);
    EXPECT_EQ(v1, 0.0);
    EXPECT_EQ(g1, std::vector<double>(34, 0.0));

    auto w = prior;
    w[4] = prior[4] + 0.523;
    const auto [g2, v2] = bw::fsrs7L2PenaltyValueAndGrad(w, prior, 512, 1024);
    // Quadratic, so the gradient is 2 · value / offset = 2 · 0.25 / 0.523.
    EXPECT_NEAR(g2[4], 0.956023, 1e-6);
    EXPECT_NEAR(v2, 0.25, 1e-12);

    w[7] = std::numeric_limits<double>::infinity();
    const auto [g3, v3] = bw::fsrs7L2PenaltyValueAndGrad(w, prior, 512, 1024);
    // One infinite weight empties the whole result, the share of w[4] included.
    EXPECT_EQ(v3, 0.0);
    EXPECT_EQ(g3, std::vector<double>(34, 0.0));
}

} // namespace
