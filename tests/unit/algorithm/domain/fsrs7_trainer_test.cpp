/*
 * Follows review sequences through the training: they are ordered by their last gap, weighted by
 * position, cut into batches and turned into a loss and gradient, while the trainer returns
 * weights, a review count, an observed retention and a convergence flag. The helpers are tested
 * with small inputs whose outcome can be worked out by hand, the trainer with limits, broken
 * entries and seeded synthetic reviews. Progress and stopping are tested through the options of
 * train().
 */
#include <atomic>
#include <cmath>
#include <stop_token>
#include <vector>

#include <gtest/gtest.h>

#include "app/features/algorithm/domain/fsrs7_host_adam.h"
#include "app/features/algorithm/domain/fsrs7_trainer.h"
#include "tools/synthetic_reviews/synthetic_reviews.h"

namespace {

using bw::Fsrs7TrainingSequence;
using bw::TrueFsrs7Trainer;
namespace training = bw::fsrs7_training;

std::vector<double> defaults()
{
    return {bw::fsrs7DefaultWeights.begin(), bw::fsrs7DefaultWeights.end()};
}

std::vector<Fsrs7TrainingSequence> synthetic(long long reviews, std::uint64_t seed = 11)
{
    return bw::synthetic::syntheticTrainingSequences({.reviewCount = reviews, .meanReviewsPerTask = 8, .seed = seed});
}

// Builds batches with the training helpers and leaves out the prior penalty, so two weight sets
// can be compared on the review data alone. The recency weights belong to positions in the sorted
// list and span all of it, not one batch.
double totalLoss(const std::vector<double>& params, const std::vector<Fsrs7TrainingSequence>& sequences)
{
    const auto sorted = training::orderByLastReviewTime(sequences);
    const auto recency = training::recencyWeights(static_cast<int>(sorted.size()));
    bw::Fsrs7Weights w{};
    std::copy(params.begin(), params.end(), w.begin());
    double loss = 0;
    for (const auto& [start, size] : training::batchRanges(static_cast<int>(sorted.size())))
        loss += bw::fsrs7WindowedLossAndGrad(w, training::buildBatch(sorted, recency, start, size)).second;
    return loss;
}

TEST(TrueFsrs7Trainer, NoReviewsGiveTheDefaults)
{
    const TrueFsrs7Trainer trainer;
    const bw::Fsrs7TrainingResult expected{defaults(), false, 0, 0.5};
    EXPECT_EQ(trainer.train({}), expected);
    // Sequences without entries count as no data: 0 reviews and the fallback retention of 0.5.
    EXPECT_EQ(trainer.train({Fsrs7TrainingSequence{}, Fsrs7TrainingSequence{}}), expected);
}

TEST(TrueFsrs7Trainer, CountsRetentionAndConvergence)
{
    const TrueFsrs7Trainer trainer;
    const std::vector<Fsrs7TrainingSequence> ten = {
        {{{1, 0}, {2, 1}, {3, 2}, {3, 3}, {4, 4}, {3, 5}, {3, 6}, {2, 7}, {3, 8}, {4, 9}}}};
    const auto r = trainer.train(ten);
    // Seven of the ten ratings are 3 or 4; Hard counts as a lapse here.
    EXPECT_DOUBLE_EQ(r.observedRetention, 0.7);
    EXPECT_EQ(r.reviewCount, 10);
    EXPECT_FALSE(r.converged);

    const auto makeReviews = [](int count) {
        std::vector<Fsrs7TrainingSequence> s(static_cast<std::size_t>(count));
        for (auto& seq : s)
            seq.entries = {{3, 0}};
        return s;
    };
    // 199 and 200 differ in the flag though neither set carries any loss, so the flag reports the
    // number of reviews, not how the weights settled.
    EXPECT_FALSE(trainer.train(makeReviews(199)).converged);
    const auto two = trainer.train(makeReviews(200));
    EXPECT_TRUE(two.converged);
    EXPECT_EQ(two.reviewCount, 200);
    // Single reviews carry no loss; only the prior acts, which sits at its
    // centre, so the weights stay the defaults.
    EXPECT_EQ(two.weights, defaults());
}

TEST(TrueFsrs7Trainer, EntriesOutOfRangeAreDropped)
{
    // A rating from another device outside 1..4 or a broken gap must neither
    // end the sequence early nor poison the weights.
    const TrueFsrs7Trainer trainer;
    const std::vector<Fsrs7TrainingSequence> clean = {{{{3, 0}, {3, 4}, {1, 20}, {3, 0.5}}}, {{{1, 0}, {3, 1}}}};
    std::vector<Fsrs7TrainingSequence> dirty = clean;
    // Placed near the front, so a stop at the bad entry would lose the three real reviews behind
    // it.
    dirty[0].entries.insert(dirty[0].entries.begin() + 1, {0, 3.0});
    dirty[0].entries.push_back({7, 2.0});
    dirty[1].entries.push_back({3, std::nan("")});
    dirty[1].entries.push_back({-1, 5.0});
    const auto a = trainer.train(clean);
    const auto b = trainer.train(dirty);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.reviewCount, 6);
}

TEST(TrueFsrs7Trainer, SingleReviewsAndTheWindow)
{
    const auto recency = training::recencyWeights(1);
    const Fsrs7TrainingSequence single{{{3, 0}}};
    const auto [g, loss] = bw::fsrs7WindowedLossAndGrad(bw::fsrs7DefaultWeights,
                                                        training::buildBatch({single}, recency, 0, 1));
    EXPECT_EQ(loss, 0.0);
    EXPECT_EQ(g, bw::Fsrs7Weights{});

    Fsrs7TrainingSequence longTask;
    for (int i = 0; i < 1500; ++i)
        longTask.entries.push_back({i % 7 == 0 ? 1 : 3, i == 0 ? 0.0 : 1.0 + (i % 5)});
    Fsrs7TrainingSequence cut = longTask;
    // Keeps the first 1024 entries, so the equality shows that the window drops the end of a long
    // sequence, not its start. The review count still takes in all 1500.
    cut.entries.resize(1024);
    const auto full = training::buildBatch({longTask}, recency, 0, 1);
    EXPECT_EQ(full.windowLength, 1024);
    EXPECT_EQ(bw::fsrs7WindowedLossAndGrad(bw::fsrs7DefaultWeights, full),
              bw::fsrs7WindowedLossAndGrad(bw::fsrs7DefaultWeights, training::buildBatch({cut}, recency, 0, 1)));
    EXPECT_EQ(TrueFsrs7Trainer().train({longTask}).reviewCount, 1500);
}

TEST(TrueFsrs7Trainer, BatchingAndRecency)
{
    using Ranges = std::vector<std::pair<int, int>>;
    EXPECT_EQ(training::batchRanges(512), (Ranges{{0, 512}}));
    EXPECT_EQ(training::batchRanges(513), (Ranges{{0, 512}, {512, 1}}));
    // Matches 0.25 + 0.75 · (i / (n - 1))³: the middle of three gets 0.25 + 0.75 · 0.125 =
    // 0.34375. A lone sequence gets 0.25, where n - 1 would be a zero divisor.
    EXPECT_EQ(training::recencyWeights(3), (std::vector<double>{0.25, 0.34375, 1.0}));
    EXPECT_EQ(training::recencyWeights(1), (std::vector<double>{0.25}));

    const std::vector<Fsrs7TrainingSequence> two = {{{{3, 0}, {3, 4}}}, {{{1, 0}}}};
    const auto b = training::buildBatch(two, training::recencyWeights(2), 0, 2);
    EXPECT_EQ(b.windowLength, 2);
    // Laid out step by step with the sequences side by side, so slot 2 is step 1 of sequence 0.
    // The shorter sequence is padded with rating 0 and weight 0 in slot 3.
    EXPECT_EQ(b.ratings, (std::vector<int>{3, 1, 3, 0}));
    EXPECT_EQ(b.labels, (std::vector<double>{1, 0, 1, 0}));
    EXPECT_EQ(b.deltaTs, (std::vector<double>{0, 0, 4, 0}));
    EXPECT_EQ(b.weights, (std::vector<double>{0.25, 1.0, 0.25, 0}));
}

TEST(TrueFsrs7Trainer, OrdersByLastGapAscending)
{
    const std::vector<Fsrs7TrainingSequence> in = {
        {{{3, 0}, {3, 9}}}, {}, {{{3, 0}, {3, 2}}}, {{{3, 0}, {3, std::nan("")}}}, {{{3, 0}, {3, -0.0}}}};
    const auto out = training::orderByLastReviewTime(in);
    ASSERT_EQ(out.size(), 5u);
    // Negative zero sorts before the empty sequence, which ranks as gap 0; a plain < would see a
    // tie and NaN would have no place. signbit is needed because -0.0 == 0.0.
    EXPECT_TRUE(std::signbit(out[0].entries.back().deltaT));
    EXPECT_TRUE(out[1].entries.empty());
    EXPECT_EQ(out[2].entries.back().deltaT, 2.0);
    EXPECT_EQ(out[3].entries.back().deltaT, 9.0);
    EXPECT_TRUE(std::isnan(out[4].entries.back().deltaT));
}

TEST(TrueFsrs7Trainer, LearnsReproduciblyWithinTheBounds)
{
    const auto sequences = synthetic(3000);
    const TrueFsrs7Trainer trainer;
    const auto first = trainer.train(sequences);
    const auto second = trainer.train(sequences);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.converged);
    EXPECT_NE(first.weights, defaults());

    auto clipped = first.weights;
    bw::fsrs7ClipParametersInPlace(clipped);
    // Clipping again changes nothing, so the trained weights already lie within the chained
    // bounds.
    EXPECT_EQ(clipped, first.weights);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_LE(first.weights[i - 1], first.weights[i]);
    EXPECT_LT(totalLoss(first.weights, sequences), totalLoss(defaults(), sequences));
}

TEST(TrueFsrs7Trainer, ReportsProgressAndStops)
{
    // One review per task: three batches of sequences.
    const auto sequences = bw::synthetic::syntheticTrainingSequences(
        {.reviewCount = 1500, .meanReviewsPerTask = 1, .seed = 3});
    const TrueFsrs7Trainer trainer;
    std::vector<std::pair<int, int>> seen;
    const auto done = trainer.train(sequences, {.onProgress = [&](int d, int t) { seen.emplace_back(d, t); }});
    ASSERT_TRUE(done.has_value());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, seen.back().second);
    // 1500 single reviews make batches of 512, 512 and 476; the total of 27 is nine steps for
    // each.
    EXPECT_EQ(seen.back().second, 27);

    std::stop_source stop;
    int calls = 0;
    const auto stopped = trainer.train(sequences, {.stopToken = stop.get_token(), .onProgress = [&](int, int) {
                                                       if (++calls == 2)
                                                           stop.request_stop();
                                                   }});
    EXPECT_FALSE(stopped.has_value());
    // The stop is seen before a third report, and a stopped run returns nothing instead of
    // half-trained weights.
    EXPECT_EQ(calls, 2);
}

} // namespace
