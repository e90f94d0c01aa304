/*
 * Times the FSRS-7 scheduler and trainer, from a single grading up to a whole training run.
 * Synthetic histories made with a fixed seed feed the training benchmarks, either straight from
 * memory or by way of a review log written to a temporary database and read back. The peak-memory
 * benchmark uses the same histories but reads its figures from the process status that Linux
 * exposes under /proc. Input is prepared outside the timed part throughout, so a change in a
 * result comes from the measured call and not from generating data.
 */
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/fsrs7_training_sequences.h"
#include "app/features/algorithm/data/fsrs7_review_log_dao.h"
#include "app/features/algorithm/data/fsrs7_review_log_record.h"
#include "app/features/algorithm/domain/fsrs7_scheduler.h"
#include "platform/core/paths.h"
#include "platform/core/time_units.h"
#include "app/features/algorithm/domain/fsrs7_trainer.h"
#include "tools/synthetic_reviews/synthetic_reviews.h"

namespace {

using namespace bw;

// The fixed seed asks for the same data on each call with the same count, so benchmarks and runs
// can be compared. With a mean of 10 reviews per task, 10,000 reviews make roughly 1,000
// sequences.
std::vector<Fsrs7TrainingSequence> histories(long long reviews)
{
    return synthetic::syntheticTrainingSequences({.reviewCount = reviews, .meanReviewsPerTask = 10, .seed = 2024});
}

// Counts the entries the sequences really hold, so the counters do not depend on the generator
// hitting the requested number exactly.
long long reviewCount(const std::vector<Fsrs7TrainingSequence>& s)
{
    long long n = 0;
    for (const auto& seq : s)
        n += static_cast<long long>(seq.entries.size());
    return n;
}

// A grading: all four candidates with their intervals. The grid mixes first
// reviews, ordinary states and states whose interval needs the bisection.
void BM_NextStatesAllRatings(benchmark::State& state)
{
    struct Case
    {
        std::optional<Fsrs7MemoryState> prior;
        double elapsed;
        double retention;
    };
    // The grid gives 6 x 5 x 3 = 90 cases and the three below bring it to 93. Elapsed time scales
    // with stability: for s = 10 the factors 0.007, 1 and 10 give 0.07, 10 and 100 days.
    std::vector<Case> cases;
    for (double s : {0.1, 1.0, 3.9, 10.0, 100.0, 1000.0})
        for (double d : {1.0, 3.5, 5.0, 8.0, 10.0})
            for (double t : {0.007, 1.0, 10.0})
                cases.push_back({Fsrs7MemoryState{s, d, s * 0.8}, t * s, 0.9});
    cases.push_back({std::nullopt, 0, 0.9});
    cases.push_back({Fsrs7MemoryState{0.0001, 5, 0.0001}, 5, 0.0001});
    cases.push_back({Fsrs7MemoryState{36500, 1, 36500}, 1, 0.9});
    std::size_t i = 0;
    for (auto _ : state) {
        // Cases are taken in rotation, so the reported time is an average over the mix and not the
        // cost of one kind of state.
        const Case& c = cases[i++ % cases.size()];
        benchmark::DoNotOptimize(
            Fsrs7Scheduler::nextStatesWithElapsedDays(fsrs7DefaultWeights, c.prior, c.elapsed, c.retention));
    }
}
BENCHMARK(BM_NextStatesAllRatings)->Repetitions(9)->ReportAggregatesOnly(true);

// One epoch: the loss and gradient of every batch, reported per review.
void BM_TrainingEpochPerReview(benchmark::State& state)
{
    const auto sorted = fsrs7_training::orderByLastReviewTime(histories(state.range(0)));
    const auto recency = fsrs7_training::recencyWeights(static_cast<int>(sorted.size()));
    const auto ranges = fsrs7_training::batchRanges(static_cast<int>(sorted.size()));
    for (auto _ : state) {
        // The gradients are discarded and the weights stay at their defaults, so each iteration
        // repeats the same work. Building the batch is part of the timed cost.
        for (const auto& [start, size] : ranges)
            benchmark::DoNotOptimize(fsrs7WindowedLossAndGrad(
                fsrs7DefaultWeights, fsrs7_training::buildBatch(sorted, recency, start, size)));
    }
    // The rate flag multiplies by the iterations and divides by the time, and the inversion turns
    // reviews per second into seconds per review. An epoch of 50 ms over 10,000 reviews shows as 5
    // microseconds.
    state.counters["review"] = benchmark::Counter(static_cast<double>(reviewCount(sorted)),
                                                  benchmark::Counter::kIsIterationInvariantRate
                                                      | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TrainingEpochPerReview)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_TrainWhole(benchmark::State& state)
{
    const auto sequences = histories(state.range(0));
    const TrueFsrs7Trainer trainer;
    for (auto _ : state)
        benchmark::DoNotOptimize(trainer.train(sequences));
    state.counters["reviews"] = static_cast<double>(reviewCount(sequences));
}
BENCHMARK(BM_TrainWhole)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kSecond)->Iterations(1);

// The review log of the synthetic histories, one task per history, stored
// as the completions store it.
class ReviewLogFixture
{
public:
    explicit ReviewLogFixture(long long reviews)
    {
        // The reset comes before the directory change, so that the transaction below opens its
        // database under the temporary folder.
        bw::DatabaseService::resetForTesting();
        bw::platform::setDocumentsDirOverride(m_documents.path());
        const auto sequences = histories(reviews);
        bw::DatabaseService::transaction([&](bw::platform::Transaction& txn) {
            constexpr qint64 start = 1'600'000'000'000;
            for (std::size_t task = 0; task < sequences.size(); ++task) {
                qint64 time = start;
                int n = 0;
                for (const Fsrs7ReviewLogEntry& e : sequences[task].entries) {
                    // Gaps are in days and add up from the common start: gaps of 0 and then 1.5
                    // put the second review 129,600,000 ms after the first.
                    time += static_cast<qint64>(e.deltaT * static_cast<double>(bw::platform::dayMs));
                    Fsrs7ReviewLogRecord r;
                    // The increment makes n the one-based position from here on, which the test
                    // for the first review below relies on. The first entry of task 0 is log0-0.
                    r.id = QStringLiteral("log%1-%2").arg(task).arg(n++);
                    r.userId = QStringLiteral("u1");
                    r.taskId = QStringLiteral("task%1").arg(task);
                    r.folderId = QStringLiteral("note%1").arg(task);
                    r.planId = QStringLiteral("u1_plan_fsrs7_default");
                    // Ratings 1 to 3 are stored as the same grade, while rating 4 becomes grade 5.
                    r.grade = e.rating == 4 ? 5 : e.rating;
                    r.rating = e.rating;
                    if (n > 1)
                        r.deltaT = e.deltaT;
                    r.reviewTime = time;
                    r.nextReviewTime = time + bw::platform::dayMs;
                    r.createTime = time;
                    r.updateTime = time;
                    Fsrs7ReviewLogDao::insertInTxn(txn, r.toJson());
                }
            }
        });
    }

    // The destructor body runs before the members are destroyed, so the database is reset while
    // its folder still exists.
    ~ReviewLogFixture() { bw::DatabaseService::resetForTesting(); }
    ReviewLogFixture(const ReviewLogFixture&) = delete;
    ReviewLogFixture& operator=(const ReviewLogFixture&) = delete;

private:
    QTemporaryDir m_documents;
};

// A training as the optimizer runs it: the user's review log read and grouped
// by task, then the whole run.
void BM_TrainFromReviewLog(benchmark::State& state)
{
    const ReviewLogFixture fixture(state.range(0));
    const TrueFsrs7Trainer trainer;
    for (auto _ : state)
        benchmark::DoNotOptimize(trainer.train(
            fsrs7TrainingSequencesFromLog(Fsrs7ReviewLogDao::getTrainingRowsByUser(QStringLiteral("u1")))));
}
BENCHMARK(BM_TrainFromReviewLog)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kSecond)->Iterations(1);

// The read alone: the review log into the sequences of the training.
void BM_ReadTrainingSequences(benchmark::State& state)
{
    const ReviewLogFixture fixture(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            fsrs7TrainingSequencesFromLog(Fsrs7ReviewLogDao::getTrainingRowsByUser(QStringLiteral("u1"))));
}
BENCHMARK(BM_ReadTrainingSequences)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Finds a line such as "VmRSS:   1234 kB" and returns 1234, since the number parser skips leading
// blanks and stops at the unit. Returns -1 when the key is absent or the file cannot be read.
long long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return -1;
}

// Peak resident memory during one training, above what the process held
// before it (the histories themselves included). Linux resets the peak when
// 5 is written to clear_refs.
void BM_TrainPeakMemory(benchmark::State& state)
{
    const TrueFsrs7Trainer trainer;
    for (auto _ : state) {
        state.PauseTiming();
        const auto sequences = histories(state.range(0));
        const long long before = statusKb("VmRSS");
        {
            // The temporary stream closes at the end of this statement, so the peak is reset
            // before the training starts.
            std::ofstream("/proc/self/clear_refs") << "5";
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(trainer.train(sequences));
        state.counters["peak_rss_MiB"] = static_cast<double>(statusKb("VmHWM")) / 1024.0;
        // The peak outlasts the memory that caused it, so it can be read after the training has
        // returned. A peak of 307,200 kB over a start of 204,800 kB gives 100 MiB.
        state.counters["training_MiB"] = static_cast<double>(statusKb("VmHWM") - before) / 1024.0;
    }
}
BENCHMARK(BM_TrainPeakMemory)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
