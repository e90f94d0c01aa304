// The pending-review page, the due-group counts and grading, on databases of
// one user with N notes and one task per note (N = 10k and 100k here; the
// bench_study_large target adds 1M).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QFileInfo>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/network/response_interceptor.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/data/task_api_service.h"
#include "app/features/review/data/task_dao.h"
#include "app/core/journal/direct_write.h"
#include "app/core/journal/sync_item.h"
#include "platform/core/paths.h"
#include "platform/core/time_units.h"
#include "platform/http/http_client.h"

namespace {

using namespace Qt::StringLiterals;

using bw::platform::dayMs;
const QString userId = u"u1"_s;

// N notes in 100 folders, one task each, due from 30 days ago to 60 days
// ahead, every 20th unscheduled and every 50th cancelled.
class Fixture
{
public:
    explicit Fixture(int notes)
        : m_notes(notes)
    {
        use();
        bw::DatabaseService::transaction([&](bw::platform::Transaction& txn) {
            txn.execute(u"INSERT INTO plans (id, user_id, plan_name, stages, plan_type, create_time, update_time)"
                        u" VALUES ('u1_plan_fsrs7_default', 'u1', 'FSRS-7', '[]', 'fsrs7', ?1, ?1)"_s,
                        {m_now});
            txn.execute(uR"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
                INSERT INTO folders (id, user_id, folder_name, parent_id, type, create_time, update_time)
                SELECT 'note' || i, 'u1', '笔记 ' || i, 'folder' || (i % 100), 1, ?2, ?2 FROM n)"_s,
                        {m_notes, m_now});
            txn.execute(uR"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
                INSERT INTO user_plan_task (id, user_id, plan_id, folder_id, next_review_time, review_count,
                    last_review_time, stability, difficulty, create_time, update_time, delete_time)
                SELECT 'task' || i, 'u1', 'u1_plan_fsrs7_default', 'note' || i,
                    CASE WHEN i % 20 = 0 THEN NULL ELSE ?2 + ((i * 7919) % 90 - 30) * ?3 + i END,
                    3, ?2 - 2 * ?3, 5.0, 5.0, ?2, ?2, CASE WHEN i % 50 = 0 THEN ?2 END FROM n)"_s,
                        {m_notes, m_now, dayMs});
        });
    }

    // The process has one database: point it at this fixture's folder.
    void use()
    {
        if (bw::platform::documentsDir() == m_documents.path())
            return;
        bw::DatabaseService::resetForTesting();
        bw::platform::setDocumentsDirOverride(m_documents.path());
    }

    [[nodiscard]] int notes() const { return m_notes; }

    // Task ids that can be graded, in turn: the cancelled ones are left out.
    QString nextGradable()
    {
        m_next = m_next % (m_notes - 1) + 1;
        if (m_next % 50 == 0)
            ++m_next;
        return u"task"_s + QString::number(m_next);
    }

private:
    QTemporaryDir m_documents;
    int m_notes;
    qint64 m_now = QDateTime::currentMSecsSinceEpoch();
    int m_next = 0;
};

Fixture& fixture(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    const int notes = static_cast<int>(state.range(0));
    auto& f = fixtures[notes];
    if (!f)
        f = std::make_unique<Fixture>(notes);
    f->use();
    return *f;
}

const std::vector<std::int64_t> noteCounts{
    10'000,
    100'000,
#ifdef BW_BENCH_LARGE
    1'000'000,
#endif
};

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("notes");
    for (const std::int64_t notes : noteCounts)
        b->Arg(notes);
}

// The page at an offset, read by position.
void BM_PendingPageAtOffset(benchmark::State& state)
{
    fixture(state);
    const int offset = static_cast<int>(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::TaskDao::getPendingTasksWithNotes(userId, offset));
}
BENCHMARK(BM_PendingPageAtOffset)
    ->ArgNames({"notes", "offset"})
    ->ArgsProduct({noteCounts, {0, 5000}})
    ->Unit(benchmark::kMillisecond);

// The page after row 5000 as the list loads it: after the last row it holds.
void BM_PendingPageAfter5000(benchmark::State& state)
{
    fixture(state);
    const auto before = bw::TaskDao::getPendingTasksWithNotes(userId, 5000 - bw::TaskDao::pendingPageSize);
    const bw::PendingPageCursor after{before.back().nextReviewTime, *before.back().id};
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::TaskDao::getPendingTasksAfter(userId, after));
}
BENCHMARK(BM_PendingPageAfter5000)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_ReviewGroupCounts(benchmark::State& state)
{
    fixture(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::TaskDao::getReviewGroupCounts(userId));
}
BENCHMARK(BM_ReviewGroupCounts)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The application's open of its database on a closed connection each time
// (its check of every page runs later, beside the start).
void BM_OpenDatabase(benchmark::State& state)
{
    fixture(state);
    for (auto _ : state) {
        state.PauseTiming();
        bw::DatabaseService::resetForTesting();
        state.ResumeTiming();
        benchmark::DoNotOptimize(&bw::DatabaseService::database());
    }
}
BENCHMARK(BM_OpenDatabase)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The check of every page alone, from a fresh connection's empty cache.
void BM_PageCheckWhole(benchmark::State& state)
{
    fixture(state);
    for (auto _ : state) {
        state.PauseTiming();
        bw::DatabaseService::resetForTesting();
        (void)bw::DatabaseService::database();
        (void)bw::DatabaseService::rawQuery(u"PRAGMA shrink_memory"_s);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bw::DatabaseService::rawQuery(u"PRAGMA quick_check(1)"_s));
    }
    state.counters["file_MiB"] = static_cast<double>(QFileInfo(bw::DatabaseService::databasePath()).size())
        / (1024.0 * 1024.0);
}
BENCHMARK(BM_PageCheckWhole)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Twenty due-group counts while the check of every page runs beside it, as
// after a start: the database opened afresh and the check started (not timed)
// before each; `/check:0` is the same without the check. Real time: run it
// pinned to one core (`taskset -c 7`), where the two share that core.
void BM_ReviewGroupCountsBesidePageCheck(benchmark::State& state)
{
    fixture(state);
    const bool check = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        bw::DatabaseService::resetForTesting();
        (void)bw::DatabaseService::database();
        (void)bw::DatabaseService::rawQuery(u"PRAGMA shrink_memory"_s);
        if (check)
            bw::DatabaseService::database().checkPagesInBackground();
        state.ResumeTiming();
        for (int i = 0; i < 20; ++i)
            benchmark::DoNotOptimize(bw::TaskDao::getReviewGroupCounts(userId));
    }
}
BENCHMARK(BM_ReviewGroupCountsBesidePageCheck)
    ->ArgNames({"notes", "check"})
    ->ArgsProduct({{100'000}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The first count of a connection: the database closed and opened again
// (not timed) before each.
void BM_ReviewGroupCountsFirst(benchmark::State& state)
{
    fixture(state);
    for (auto _ : state) {
        state.PauseTiming();
        bw::DatabaseService::resetForTesting();
        (void)bw::DatabaseService::database();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bw::TaskDao::getReviewGroupCounts(userId));
    }
}
BENCHMARK(BM_ReviewGroupCountsFirst)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Soft-deleting the tasks of 10,000 notes on a connection that has read the
// counts, as the application has: its day totals follow every deleted row.
void BM_SoftDeleteTasksAfterCounts(benchmark::State& state)
{
    fixture(state);
    (void)bw::TaskDao::getReviewGroupCounts(userId);
    QStringList notes;
    for (int i = 1; i <= 10'000; ++i)
        notes << u"note"_s + QString::number(i);
    constexpr qint64 deleteTime = 7;
    for (auto _ : state) {
        bw::TaskDao::batchSoftDeleteTasksByFolderIds(userId, notes, deleteTime);
        state.PauseTiming();
        bw::DatabaseService::database().execute(u"UPDATE user_plan_task SET delete_time = NULL WHERE delete_time = ?"_s,
                                                {deleteTime});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SoftDeleteTasksAfterCounts)->Apply(sizes)->Unit(benchmark::kMillisecond);

// A service on the loopback interface that answers every request with an
// empty success envelope and keeps the connection open for the next, as the
// real service does. Each connection is served on a thread of its own.
class LoopbackService
{
public:
    LoopbackService()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackService()
    {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        {
            const std::scoped_lock lock(m_mutex);
            for (const int client : m_clients)
                ::shutdown(client, SHUT_RDWR);
        }
        for (std::thread& t : m_connections)
            t.join();
        for (const int client : m_clients)
            ::close(client);
        ::close(m_socket);
    }
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    [[nodiscard]] QString baseUrl() const { return u"http://127.0.0.1:"_s + QString::number(m_port); }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            const std::scoped_lock lock(m_mutex);
            m_clients.push_back(client);
            m_connections.emplace_back([client] {
                std::string pending;
                while (answer(client, pending)) { }
            });
        }
    }

    // One request from the connection; false once the peer has gone.
    static bool answer(int client, std::string& request)
    {
        char buffer[4096];
        std::size_t bodyStart = std::string::npos;
        std::size_t length = 0;
        while (bodyStart == std::string::npos || request.size() < bodyStart + length) {
            if (bodyStart == std::string::npos && (bodyStart = request.find("\r\n\r\n")) != std::string::npos) {
                bodyStart += 4;
                std::string head = request.substr(0, bodyStart);
                for (char& c : head)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (const auto at = head.find("content-length:"); at != std::string::npos)
                    length = std::stoul(head.substr(at + 15));
                continue;
            }
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        request.erase(0, bodyStart + length);
        const std::string body = R"({"code":200,"message":"ok","data":{}})";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
        return ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
    }

    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_clients;
    std::vector<std::thread> m_connections;
};

// Waits until the writes queued on pool so far have run. waitForDone() would
// also end the pool's threads, and every grading would pay for a new one,
// which the application's pool (it keeps them between jobs) never does. The
// pool has one thread, so its writes run in order and the marker comes last.
void waitForQueuedWrites(QThreadPool& pool)
{
    QSemaphore done;
    bw::runBackgroundWrite(&pool, [&done] { done.release(); });
    done.acquire();
}

// A grading as the user waits for it: read, schedule, the transaction with the
// log and journal rows, then the background service call with its journal
// mark. The client carries the envelope handling, not the sign-in steps.
void BM_CompleteTask(benchmark::State& state)
{
    Fixture& f = fixture(state);
    LoopbackService service;
    auto client = std::make_shared<bw::platform::http::HttpClient>(
        bw::platform::http::ClientOptions{.baseUrl = service.baseUrl(), .timeouts = {}, .headers = {}});
    client->addInterceptor(std::make_shared<bw::ResponseInterceptor>());
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    bw::ReviewRepositoryImpl repo(std::make_shared<bw::TaskApiService>(client, service.baseUrl()), nullptr,
                                  {.canSync = [] { return true; }, .pool = &pool});
    for (auto _ : state) {
        benchmark::DoNotOptimize(repo.completeTask(userId, f.nextGradable(), 3));
        waitForQueuedWrites(pool);
    }
    pool.waitForDone();
    const auto pending = bw::DatabaseService::rawQuery(u"SELECT COUNT(*) AS n FROM sync_items WHERE entity_type = ?"_s,
                                                       {bw::platform::jsonText(bw::sync_entity::task)});
    if (!pending.empty() && pending.front()["n"] != 0)
        state.SkipWithError("the service call did not mark its journal row");
}
BENCHMARK(BM_CompleteTask)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The same grading without the service call: its local part.
void BM_CompleteTaskLocal(benchmark::State& state)
{
    Fixture& f = fixture(state);
    QThreadPool pool;
    bw::ReviewRepositoryImpl repo(nullptr, nullptr, {.canSync = [] { return false; }, .pool = &pool});
    for (auto _ : state)
        benchmark::DoNotOptimize(repo.completeTask(userId, f.nextGradable(), 3));
    pool.waitForDone();
}
BENCHMARK(BM_CompleteTaskLocal)->Apply(sizes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
