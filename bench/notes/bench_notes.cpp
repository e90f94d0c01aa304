// The notes browser, moves and subtree deletes on generated databases of one
// user with N notes (N = 10k and 100k here; the bench_notes_large target adds
// 1M), two cards and one task per note. Every database holds the same work
// area, a top-level folder "w" with 10 folders of 1,000 notes (10,010 rows,
// 10,000 tasks and 20,000 cards), and spreads the other notes over 10
// top-level folders of 10 folders each.
#include <map>
#include <memory>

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
constexpr int workNotesPerFolder = 1000;
constexpr int workItems = foldersPerTop * (workNotesPerFolder + 1);

// "t3", "t3f7", "t3f7n42", "w", "wf4", "wf4n999": readable ids that keep the tree visible.
class Fixture
{
public:
    explicit Fixture(int notes)
    {
        use();
        const int fillerPerFolder = std::max(0, notes - foldersPerTop * workNotesPerFolder)
            / (topFolders * foldersPerTop);
        auto& db = bw::DatabaseService::database();
        db.transaction([&](bw::platform::Transaction& txn) {
            txn.execute(u"INSERT INTO plans (id, user_id, plan_name, stages, create_time, update_time)"
                        u" VALUES ('p1', 'u1', 'plan', '[{\"value\":1,\"unit\":\"day\"}]', 1, 1)"_s);
            txn.execute(uR"(WITH RECURSIVE t(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM t WHERE i + 1 < ?)
                INSERT INTO folders (id, user_id, folder_name, type, level, create_time, update_time)
                SELECT 't' || i, 'u1', 'top ' || i, 0, 1, 1000 + i, 1000 + i FROM t
                UNION ALL SELECT 'w', 'u1', 'work', 0, 1, 999, 999)"_s,
                        {topFolders});
            txn.execute(uR"(WITH RECURSIVE f(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM f WHERE j + 1 < ?)
                INSERT INTO folders (id, user_id, folder_name, parent_id, ancestors, type, level, create_time, update_time)
                SELECT p.id || 'f' || j, 'u1', 'folder', p.id, '["' || p.id || '"]', 0, 2, 2000 + j, 2000 + j
                FROM folders p, f WHERE p.level = 1)"_s,
                        {foldersPerTop});
            for (const auto& [prefix, perFolder] :
                 {std::pair{"w", workNotesPerFolder}, std::pair{"t", fillerPerFolder}}) {
                if (perFolder == 0)
                    continue;
                txn.execute(uR"(WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < ?)
                    INSERT INTO folders (id, user_id, folder_name, parent_id, ancestors, type, level, create_time,
                        update_time)
                    SELECT f.id || 'n' || k, 'u1', '# note ' || k, f.id, '["' || f.parent_id || '","' || f.id || '"]',
                        1, 3, 5000 + k, 5000 + k
                    FROM folders f, n WHERE f.level = 2 AND substr(f.id, 1, 1) = ?)"_s,
                            {perFolder, prefix});
            }
            txn.execute(
                uR"(INSERT INTO user_plan_task (id, user_id, plan_id, folder_id, current_stage, last_review_time,
                    next_review_time, stability, create_time, update_time)
                SELECT id || 'task', 'u1', 'p1', id, 1, 1700000000000, 1800000000000, 3.5, 1, 1 FROM folders WHERE type = 1)"_s);
            txn.execute(uR"(INSERT INTO note_cards (id, user_id, folder_id, card_type, answer, create_time, update_time)
                SELECT id || 'q', 'u1', id, 'question', 'question text', 1, 1 FROM folders WHERE type = 1
                UNION ALL
                SELECT id || 'a', 'u1', id, 'answer', 'answer text', 2, 2 FROM folders WHERE type = 1)"_s);
        });
        // No ANALYZE: the application never runs it, so neither does the benchmark.
        m_notes = static_cast<int>(
            db.rawQuery(u"SELECT COUNT(*) AS n FROM folders WHERE type = 1"_s).front()["n"].get<std::int64_t>());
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

private:
    QTemporaryDir m_documents;
    int m_notes = 0;
};

Fixture& fixture(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    const int notes = static_cast<int>(state.range(0));
    auto& f = fixtures[notes];
    if (!f)
        f = std::make_unique<Fixture>(notes);
    f->use();
    state.counters["notes"] = f->notes();
    return *f;
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("notes")->Arg(10'000)->Arg(100'000);
#ifdef BW_BENCH_LARGE
    b->Arg(1'000'000);
#endif
    b->Unit(benchmark::kMillisecond);
}

void browserFolderOf1000Notes(benchmark::State& state)
{
    fixture(state);
    for (auto _ : state) {
        auto rows = bw::FolderDao::getChildrenWithPlanTask(user, u"wf5"_s);
        benchmark::DoNotOptimize(rows);
        if (rows.size() != workNotesPerFolder)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(browserFolderOf1000Notes)->Apply(sizes);

void browserTopLevel(benchmark::State& state)
{
    const Fixture& f = fixture(state);
    const int filler = f.notes() - foldersPerTop * workNotesPerFolder;
    for (auto _ : state) {
        auto rows = bw::FolderDao::getChildrenWithPlanTask(user, {});
        benchmark::DoNotOptimize(rows);
        // Newest first: the ten filler folders, then the work area.
        if (rows.size() != topFolders + 1 || rows.front().noteAmount != filler / topFolders
            || rows.back().noteAmount != foldersPerTop * workNotesPerFolder)
            state.SkipWithError("wrong rows");
    }
}
BENCHMARK(browserTopLevel)->Apply(sizes);

// The ten folders of the work area with their 10,000 notes, between "w" and "t2":
// 10,010 path updates, journalled.
void moveTenThousandItems(benchmark::State& state)
{
    fixture(state);
    bw::FolderServer server(nullptr); // no service calls: the gate stays closed
    QStringList selection;
    for (int j = 0; j < foldersPerTop; ++j)
        selection << u"wf%1"_s.arg(j);
    bool there = false;
    for (auto _ : state) {
        const auto result = server.batchMoveFolders(user, selection, there ? u"w"_s : u"t2"_s);
        there = !there;
        if (result.totalUpdated.value_or(0) != workItems)
            state.SkipWithError("wrong update count");
    }
    if (there) // the next benchmarks find the work area in its place
        (void)server.batchMoveFolders(user, selection, u"w"_s);
    bw::DatabaseService::deleteRows(u"sync_items"_s);
}
BENCHMARK(moveTenThousandItems)->Apply(sizes);

// The folder-table part of that move, without the journal: the descendant
// search of each moved folder and the path rewrite of all 10,010 rows.
std::size_t rewriteWorkAreaPaths(const std::string& target)
{
    std::vector<bw::platform::Json> updates;
    bw::DatabaseService::transaction([&](bw::platform::Transaction&) {
        for (int j = 0; j < foldersPerTop; ++j) {
            const std::string id = "wf" + std::to_string(j);
            updates.push_back({{"id", id},
                               {"parentId", target},
                               {"ancestors", "[\"" + target + "\"]"},
                               {"level", 2},
                               {"update_time", 1}});
            for (const bw::FolderPath& d : bw::FolderDao::getDescendantPaths(user, QString::fromStdString(id)))
                updates.push_back({{"id", d.id.toStdString()},
                                   {"ancestors", "[\"" + target + "\",\"" + id + "\"]"},
                                   {"level", 3},
                                   {"update_time", 1}});
        }
        bw::FolderDao::batchUpdateFolderPath(user, updates);
    });
    return updates.size();
}

void moveTenThousandItemsRowsOnly(benchmark::State& state)
{
    fixture(state);
    bool there = false;
    for (auto _ : state) {
        const std::size_t written = rewriteWorkAreaPaths(there ? "w" : "t2");
        there = !there;
        if (written != workItems)
            state.SkipWithError("wrong update count");
    }
    if (there)
        (void)rewriteWorkAreaPaths("w");
}
BENCHMARK(moveTenThousandItemsRowsOnly)->Apply(sizes);

// The work area: 10,011 folders and notes, 10,000 tasks and 20,000 cards, journalled.
void deleteSubtreeOf40000Rows(benchmark::State& state)
{
    fixture(state);
    bw::FolderServer server(nullptr);
    auto& db = bw::DatabaseService::database();
    for (auto _ : state) {
        server.batchDeleteFolders(user, {u"w"_s});
        state.PauseTiming();
        for (const char* table : {"folders", "user_plan_task", "note_cards"})
            db.execute(
                u"UPDATE %1 SET delete_time = NULL WHERE delete_time IS NOT NULL"_s.arg(QString::fromLatin1(table)));
        db.execute(u"DELETE FROM sync_items"_s);
        state.ResumeTiming();
    }
}
BENCHMARK(deleteSubtreeOf40000Rows)->Apply(sizes);

// The table part of that deletion, without the journal: the descendants and
// the three soft deletions, which give the task and card ids.
void deleteSubtreeOf40000RowsRowsOnly(benchmark::State& state)
{
    fixture(state);
    auto& db = bw::DatabaseService::database();
    for (auto _ : state) {
        bw::DatabaseService::transaction([&](bw::platform::Transaction&) {
            QStringList ids{u"w"_s};
            ids += bw::FolderDao::getDescendantIds(user, u"w"_s);
            bw::FolderDao::batchSoftDeleteFolders(user, ids, 7);
            const QStringList tasks = bw::FolderDao::batchSoftDeleteTasksByFolderIds(user, ids, 7);
            const QStringList cards = bw::FolderDao::batchSoftDeleteNoteCardsByFolderIds(user, ids, 7);
            if (ids.size() + tasks.size() + cards.size() != 40'011)
                state.SkipWithError("wrong row count");
        });
        state.PauseTiming();
        for (const char* table : {"folders", "user_plan_task", "note_cards"})
            db.execute(
                u"UPDATE %1 SET delete_time = NULL WHERE delete_time IS NOT NULL"_s.arg(QString::fromLatin1(table)));
        state.ResumeTiming();
    }
}
BENCHMARK(deleteSubtreeOf40000RowsRowsOnly)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
