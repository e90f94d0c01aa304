// The notes browser, moves and subtree deletes on a generated database of one
// user with 100k notes, 200k cards and 100k tasks: 10 top-level folders, each
// with 10 folders of 1,000 notes; every note has two cards and one task.
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/data/folder_server.h"
#include "platform/core/paths.h"

namespace {

using namespace Qt::StringLiterals;

const QString user = u"u1"_s;
constexpr int topFolders = 10;
constexpr int foldersPerTop = 10;
constexpr int notesPerFolder = 1000;

// "t3", "t3f7", "t3f7n42": readable ids that keep the tree visible.
void generate()
{
    auto& db = bw::DatabaseService::database();
    db.transaction([](bw::platform::Transaction& txn) {
        txn.execute(u"INSERT INTO plans (id, user_id, plan_name, stages, create_time, update_time)"
                    u" VALUES ('p1', 'u1', 'plan', '[{\"value\":1,\"unit\":\"day\"}]', 1, 1)"_s);
        txn.execute(uR"(WITH RECURSIVE t(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM t WHERE i + 1 < ?)
            INSERT INTO folders (id, user_id, folder_name, type, level, create_time, update_time)
            SELECT 't' || i, 'u1', 'top ' || i, 0, 1, 1000 + i, 1000 + i FROM t)"_s,
                    {topFolders});
        txn.execute(uR"(WITH RECURSIVE t(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM t WHERE i + 1 < ?),
            f(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM f WHERE j + 1 < ?)
            INSERT INTO folders (id, user_id, folder_name, parent_id, ancestors, type, level, create_time, update_time)
            SELECT 't' || i || 'f' || j, 'u1', 'folder', 't' || i, '["t' || i || '"]', 0, 2, 2000 + j, 2000 + j
            FROM t, f)"_s,
                    {topFolders, foldersPerTop});
        txn.execute(uR"(WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < ?)
            INSERT INTO folders (id, user_id, folder_name, parent_id, ancestors, type, level, create_time, update_time)
            SELECT f.id || 'n' || k, 'u1', '# note ' || k, f.id, '["' || f.parent_id || '","' || f.id || '"]', 1, 3,
                   5000 + k, 5000 + k
            FROM folders f, n WHERE f.level = 2)"_s,
                    {notesPerFolder});
        txn.execute(uR"(INSERT INTO user_plan_task (id, user_id, plan_id, folder_id, current_stage, last_review_time,
                next_review_time, stability, create_time, update_time)
            SELECT id || 'task', 'u1', 'p1', id, 1, 1700000000000, 1800000000000, 3.5, 1, 1 FROM folders WHERE type = 1)"_s);
        txn.execute(uR"(INSERT INTO note_cards (id, user_id, folder_id, card_type, answer, create_time, update_time)
            SELECT id || 'q', 'u1', id, 'question', 'question text', 1, 1 FROM folders WHERE type = 1
            UNION ALL
            SELECT id || 'a', 'u1', id, 'answer', 'answer text', 2, 2 FROM folders WHERE type = 1)"_s);
    });
    // No ANALYZE: the application never runs it, so neither does the benchmark.
    if (qEnvironmentVariableIsSet("BW_BENCH_ANALYZE"))
        db.execute(u"ANALYZE"_s);
}

void browserFolderOf1000Notes(benchmark::State& state)
{
    for (auto _ : state) {
        auto rows = bw::FolderDao::getChildrenWithPlanTask(user, u"t4f5"_s);
        benchmark::DoNotOptimize(rows);
        if (rows.size() != notesPerFolder)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(browserFolderOf1000Notes)->Unit(benchmark::kMillisecond);

void browserTopLevel(benchmark::State& state)
{
    for (auto _ : state) {
        auto rows = bw::FolderDao::getChildrenWithPlanTask(user, {});
        benchmark::DoNotOptimize(rows);
        if (rows.size() != topFolders || rows.front().noteAmount != foldersPerTop * notesPerFolder)
            state.SkipWithError("wrong rows");
    }
}
BENCHMARK(browserTopLevel)->Unit(benchmark::kMillisecond);

// The ten folders of one top-level folder with their 10,000 notes: 10,010 path updates.
void moveTenThousandItems(benchmark::State& state)
{
    bw::FolderServer server(nullptr);   // no service calls: the gate stays closed
    QStringList selection;
    for (int j = 0; j < foldersPerTop; ++j)
        selection << u"t1f%1"_s.arg(j);
    bool there = false;
    for (auto _ : state) {
        const auto result = server.batchMoveFolders(user, selection, there ? u"t1"_s : u"t2"_s);
        there = !there;
        if (result.totalUpdated.value_or(0) != foldersPerTop * (notesPerFolder + 1))
            state.SkipWithError("wrong update count");
    }
}
BENCHMARK(moveTenThousandItems)->Unit(benchmark::kMillisecond);

// The folder-table part of that move, without the journal: the descendant
// search of each moved folder and the path rewrite of all 10,010 rows.
void moveTenThousandItemsRowsOnly(benchmark::State& state)
{
    bool there = false;
    for (auto _ : state) {
        const QString target = there ? u"t1"_s : u"t2"_s;
        there = !there;
        std::vector<bw::platform::Json> updates;
        bw::DatabaseService::transaction([&](bw::platform::Transaction&) {
            for (int j = 0; j < foldersPerTop; ++j) {
                const QString id = u"t1f%1"_s.arg(j);
                const std::string path = "[\"" + target.toStdString() + "\"]";
                updates.push_back({{"id", id.toStdString()}, {"parentId", target.toStdString()}, {"ancestors", path},
                                   {"level", 2}, {"update_time", 1}});
                for (const bw::Folder& d : bw::FolderDao::getDescendantFolders(user, id))
                    updates.push_back({{"id", d.id->toStdString()},
                                       {"ancestors", "[\"" + target.toStdString() + "\",\"" + id.toStdString() + "\"]"},
                                       {"level", 3}, {"update_time", 1}});
            }
            bw::FolderDao::batchUpdateFolderPath(user, updates);
        });
        if (updates.size() != foldersPerTop * (notesPerFolder + 1))
            state.SkipWithError("wrong update count");
    }
}
BENCHMARK(moveTenThousandItemsRowsOnly)->Unit(benchmark::kMillisecond);

// A top-level folder: 10,011 folders and notes, 10,000 tasks and 20,000 cards.
void deleteSubtreeOf40000Rows(benchmark::State& state)
{
    bw::FolderServer server(nullptr);
    auto& db = bw::DatabaseService::database();
    for (auto _ : state) {
        server.batchDeleteFolders(user, {u"t7"_s});
        state.PauseTiming();
        for (const char* table : {"folders", "user_plan_task", "note_cards"})
            db.execute(u"UPDATE %1 SET delete_time = NULL"_s.arg(QString::fromLatin1(table)));
        db.execute(u"DELETE FROM sync_items"_s);
        state.ResumeTiming();
    }
}
BENCHMARK(deleteSubtreeOf40000Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir documents;
    bw::platform::setDocumentsDirOverride(documents.path());
    generate();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
