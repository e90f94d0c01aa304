// Pending reviews and grading on a database of 100k notes and 100k tasks of one user.
#include <memory>

#include <QDateTime>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/time/time_clock.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/data/task_dao.h"
#include "platform/core/paths.h"

namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

constexpr int noteCount = 100'000;
constexpr qint64 dayMs = 86'400'000;
const QString userId = u"u1"_s;

// Built once: 100k notes in 100 folders, one task each, due from 30 days ago to
// 60 days ahead, every 20th unscheduled and every 50th cancelled.
struct Fixture
{
    QTemporaryDir documents;
    qint64 now = QDateTime::currentMSecsSinceEpoch();

    Fixture()
    {
        bw::platform::setDocumentsDirOverride(documents.path());
        bw::DatabaseService::transaction([&](bw::platform::Transaction& txn) {
            txn.insert(u"plans"_s, Json{{"id", "u1_plan_fsrs7_default"}, {"user_id", "u1"}, {"plan_name", "FSRS-7"},
                                        {"stages", "[]"}, {"plan_type", "fsrs7"}, {"create_time", now},
                                        {"update_time", now}});
            for (int i = 0; i < noteCount; ++i) {
                const std::string note = "note" + std::to_string(i);
                txn.insert(u"folders"_s, Json{{"id", note}, {"user_id", "u1"}, {"folder_name", "笔记 " + std::to_string(i)},
                                              {"parent_id", "folder" + std::to_string(i % 100)}, {"type", 1},
                                              {"create_time", now}, {"update_time", now}});
                const Json due = i % 20 == 0 ? Json() : Json(now + (i * 7919 % 90 - 30) * dayMs + i);
                txn.insert(u"user_plan_task"_s,
                           Json{{"id", "task" + std::to_string(i)}, {"user_id", "u1"}, {"plan_id", "u1_plan_fsrs7_default"},
                                {"folder_id", note}, {"next_review_time", due}, {"review_count", 3},
                                {"last_review_time", now - 2 * dayMs}, {"stability", 5.0}, {"difficulty", 5.0},
                                {"create_time", now}, {"update_time", now},
                                {"delete_time", i % 50 == 0 ? Json(now) : Json()}});
            }
        });
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_PendingPage(benchmark::State& state)
{
    fixture();
    const int offset = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::TaskDao::getPendingTasksWithNotes(userId, offset));
}
BENCHMARK(BM_PendingPage)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ReviewGroupCounts(benchmark::State& state)
{
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::TaskDao::getReviewGroupCounts(userId));
}
BENCHMARK(BM_ReviewGroupCounts)->Unit(benchmark::kMillisecond);

// Read, schedule, and one transaction with the log and journal rows; no service.
void BM_CompleteTask(benchmark::State& state)
{
    fixture();
    QThreadPool pool;
    bw::ReviewRepositoryImpl repo(nullptr, nullptr, {.canSync = [] { return false; }, .pool = &pool});
    int i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(repo.completeTask(userId, u"task"_s + QString::number(i), 3));
        i = i % (noteCount - 1) + 1;
        if (i % 50 == 0)
            ++i;   // cancelled
    }
    pool.waitForDone();
}
BENCHMARK(BM_CompleteTask)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
