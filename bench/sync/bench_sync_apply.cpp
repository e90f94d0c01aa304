// The two local halves of one sync cycle with 10,000 changed entities: the
// upload collected from the journal, and a download of 10,000 items applied
// (2,500 each of notes, cards, tasks and review logs). The floor is the same
// download parsed, converted and written row by row with the connection's
// triggers off: no journal look-up, no ownership check, no savepoint, no
// folder counts (target: the applier within 1.5x of it).
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include "app/core/database/database_service.h"
#include "app/features/sync/apply/download_writer.h"
#include "app/features/sync/apply/review_log_sync_applier.h"
#include "app/features/sync/apply/sync_manager_downlink.h"
#include "app/core/journal/change_collector.h"
#include "app/features/sync/data/change_upload.h"
#include "app/core/journal/sync_item.h"
#include "platform/core/heap.h"
#include "platform/core/paths.h"
#include "platform/json/json.h"
#include "platform/sqlite/database.h"

namespace {

using namespace Qt::StringLiterals;
using bw::platform::Json;

// Has to equal the "u1" literal in the items' userId fields and in the rows of the floor
// benchmark, since the downlink and the journal collector are both built for this user.
const QString user = u"u1"_s;
constexpr int perType = 2500;

// Returns 4 * 2,500 = 10,000 items: all folders first, then a card, a task and a review log for
// each index in turn. The folder a row names in folderId therefore stands earlier in the list than
// the row itself.
QList<bw::SyncItem> downloadItems()
{
    QList<bw::SyncItem> items;
    items.reserve(4 * perType);
    // Each payload is stored as dumped text, not as a Json value, so the work of parsing it falls
    // inside the timed loops.
    auto add = [&](const QString& type, const std::string& id, const Json& data) {
        items.append({std::nullopt, type, QString::fromStdString(id), 1, 1700000000000, bw::sync_operation::update,
                      bw::platform::dumpJson(data)});
    };
    for (int i = 0; i < perType; ++i) {
        // The number ties the four kinds together: i = 7 gives folder n7, card n7q, task n7t and
        // log n7l. The suffixes keep the ids distinct across the kinds, which the journal ids
        // built from them in the upload benchmark rely on.
        const std::string n = "n" + std::to_string(i);
        add(bw::sync_entity::folder, n,
            Json{{"id", n},
                 {"userId", "u1"},
                 {"parentId", "root"},
                 {"folderName", "# 笔记 " + n},
                 {"describe", nullptr},
                 {"level", 2},
                 {"type", 1},
                 {"noteType", "qa"},
                 {"ancestors", "[\"root\"]"},
                 {"noteAmount", 0},
                 {"childFolderAmount", 0},
                 {"version", 1},
                 {"createTime", 1},
                 {"updateTime", 2},
                 {"deleteTime", nullptr}});
    }
    for (int i = 0; i < perType; ++i) {
        const std::string n = "n" + std::to_string(i);
        add(bw::sync_entity::card, n + "q",
            Json{{"id", n + "q"},
                 {"userId", "u1"},
                 {"folderId", n},
                 {"cardType", "question"},
                 {"title", nullptr},
                 {"answer", "问题的正文，带一点 **Markdown**"},
                 {"extra", nullptr},
                 {"version", 1},
                 {"isAiGenerated", false},
                 {"createTime", 1},
                 {"updateTime", 2},
                 {"deleteTime", nullptr}});
        add(bw::sync_entity::task, n + "t",
            Json{{"id", n + "t"},
                 {"userId", "u1"},
                 {"planId", "p1"},
                 {"folderId", n},
                 {"currentStage", 1},
                 {"lastReviewTime", 1700000000000},
                 {"nextReviewTime", 1800000000000},
                 {"stability", 3.5},
                 {"difficulty", 5.2},
                 {"stabilityFast", 0.8},
                 {"algorithmType", 1},
                 {"reviewCount", 3},
                 {"lapseCount", 0},
                 {"lastGrade", 3},
                 {"consecutiveSuccesses", 2},
                 {"version", 1},
                 {"createTime", 1},
                 {"updateTime", 2},
                 {"deleteTime", nullptr}});
        // The log's taskId is the id of the task added just before it, so the reference points
        // backwards in the list.
        add(bw::sync_entity::reviewLog, n + "l",
            Json{{"id", n + "l"},
                 {"userId", "u1"},
                 {"taskId", n + "t"},
                 {"folderId", n},
                 {"planId", "p1"},
                 {"algorithmType", 1},
                 {"grade", 3},
                 {"rating", 3},
                 {"deltaT", 2.0},
                 {"reviewTime", 1700000000000},
                 {"nextReviewTime", nullptr},
                 {"version", 1},
                 {"createTime", 1},
                 {"updateTime", 2},
                 {"deleteTime", nullptr}});
    }
    return items;
}

// Empties the journal as well as the four entity tables. The names are pasted into the statement
// because SQL parameters cannot stand for a table; they come from the fixed list here.
void clearTables()
{
    for (const char* table : {"folders", "note_cards", "user_plan_task", "review_log", "sync_items"})
        bw::DatabaseService::database().execute(u"DELETE FROM %1"_s.arg(QString::fromLatin1(table)));
}

// Anything that is not a folder, card or task falls through to review_log, which is right only
// because downloadItems makes just four kinds.
QString tableOf(const QString& entityType)
{
    if (entityType == bw::sync_entity::folder)
        return u"folders"_s;
    if (entityType == bw::sync_entity::card)
        return u"note_cards"_s;
    if (entityType == bw::sync_entity::task)
        return u"user_plan_task"_s;
    return u"review_log"_s;
}

// The items and the downlink are built once, outside the timed loop. Each pass starts from empty
// tables, so it inserts new rows instead of meeting those of the pass before.
void applyDownloadOf10000Items(benchmark::State& state)
{
    const QList<bw::SyncItem> items = downloadItems();
    bw::SyncManagerDownlink downlink(user);
    for (auto _ : state) {
        state.PauseTiming();
        clearTables();
        state.ResumeTiming();
        const bw::DownloadReport report = downlink.processServerData(items);
        // A pass that left items out would look faster than it is, so anything short of 10,000
        // applied items turns the result into an error.
        if (report.applied != items.size())
            state.SkipWithError("not every item applied");
    }
}
BENCHMARK(applyDownloadOf10000Items)->Unit(benchmark::kMillisecond);

void applyFloorOf10000Items(benchmark::State& state)
{
    const QList<bw::SyncItem> items = downloadItems();
    for (auto _ : state) {
        state.PauseTiming();
        clearTables();
        state.ResumeTiming();
        bw::DatabaseService::transaction([&](bw::platform::Transaction& txn) {
            sqlite3* handle = txn.database().handle();
            // The switch belongs to the connection, not to the transaction, so the commit does not
            // restore it. It is turned on again below, before the lambda ends, or later benchmarks
            // on this connection would run without triggers.
            sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
            bw::DownloadWriter writer(txn, {});
            for (const bw::SyncItem& item : items) {
                // Parsing is part of the floor, so it is done here for each item and not once
                // ahead of the loop.
                const Json data = *item.parsedData();
                Json row;
                if (item.entityType == bw::sync_entity::folder)
                    row = bw::SyncManagerDownlink::convertFolderData(data);
                else if (item.entityType == bw::sync_entity::card)
                    row = bw::SyncManagerDownlink::convertCardData(data);
                else if (item.entityType == bw::sync_entity::task)
                    row = bw::SyncManagerDownlink::convertTaskData(data);
                else
                    row = bw::ReviewLogSyncApplier::convertLogData(user, data, 1);
                // Sets the owner column in one place for all four kinds, after the conversion, so
                // it holds whatever the converter put there.
                row["user_id"] = "u1";
                writer.replace(tableOf(item.entityType), row);
            }
            sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
        });
    }
}
BENCHMARK(applyFloorOf10000Items)->Unit(benchmark::kMillisecond);

void collectUploadOf10000Changes(benchmark::State& state)
{
    // Benchmarks share one database, and an earlier one leaves the rows of its last pass behind.
    clearTables();
    // The entity rows must exist before the journal is filled, because the INSERT below selects
    // its entries from them: folder n7 gives entry jn7, card n7q gives jn7q. Parameters 1 to 4
    // name the entity types, and the fifth, the operation, is shared by all four SELECTs.
    bw::SyncManagerDownlink(user).processServerData(downloadItems());
    bw::DatabaseService::database().execute(
        uR"(INSERT INTO sync_items (id, user_id, entity_type, entity_id, version, update_time, operation, data)
            SELECT 'j' || id, user_id, ?1, id, 1, 1, ?5, '{}' FROM folders
            UNION ALL SELECT 'j' || id, user_id, ?2, id, 1, 1, ?5, '{}' FROM note_cards
            UNION ALL SELECT 'j' || id, user_id, ?3, id, 1, 1, ?5, '{}' FROM user_plan_task
            UNION ALL SELECT 'j' || id, user_id, ?4, id, 1, 1, ?5, '{}' FROM review_log)"_s,
        {bw::platform::jsonText(bw::sync_entity::folder), bw::platform::jsonText(bw::sync_entity::card),
         bw::platform::jsonText(bw::sync_entity::task), bw::platform::jsonText(bw::sync_entity::reviewLog),
         bw::platform::jsonText(bw::sync_operation::update)});
    const bw::ChangeCollector journal(user);
    for (auto _ : state) {
        const QList<bw::SyncItem> items = collectAllChanges(journal);
        // The journal is filled once and read by every pass, so the count also shows that
        // collecting leaves the entries in place.
        if (items.size() != 4 * perType)
            state.SkipWithError("wrong item count");
    }
}
BENCHMARK(collectUploadOf10000Changes)->Unit(benchmark::kMillisecond);

// One map of many keys, as a hostile reply may send: its read must stay linear.
std::string mapOfKeys(std::int64_t keys)
{
    // Three keys give {"k0":0,"k1":0,"k2":0}, and zero keys give {}. Only the first key goes
    // without a leading comma.
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i)
        text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

void parseJsonOfAMapOfKeys(benchmark::State& state)
{
    const std::string text = mapOfKeys(state.range(0));
    for (auto _ : state) {
        const std::optional<bw::platform::Json> value = bw::platform::parseJson(text);
        // The keys are all different, so a complete read has exactly as many members as were asked
        // for.
        if (!value || std::int64_t(value->size()) != state.range(0))
            state.SkipWithError("not read");
    }
}
// With linear reading, the times should grow about 4 times from the first size to the second and
// 10 times from the second to the third.
BENCHMARK(parseJsonOfAMapOfKeys)->Arg(10000)->Arg(40000)->Arg(400000)->Unit(benchmark::kMillisecond);

// The library's own parser on the same maps, for comparison.
void libraryParseOfAMapOfKeys(benchmark::State& state)
{
    const std::string text = mapOfKeys(state.range(0));
    // The last argument turns exceptions off, so bad text would give a discarded value.
    // DoNotOptimize keeps the otherwise unused result from being dropped along with the parse.
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::platform::Json::parse(text, nullptr, false));
}
BENCHMARK(libraryParseOfAMapOfKeys)->Arg(10000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // As the application does at its start.
    bw::platform::keepFreedHeapForReuse();
    QCoreApplication app(argc, argv);
    QTemporaryDir documents;
    // Must come before the benchmarks run, as their bodies are the first code here to use the
    // database. The temporary directory is declared in main so that it outlives them all, and it
    // is removed on return.
    bw::platform::setDocumentsDirOverride(documents.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
