// One incremental cycle through the loopback fake service that uploads N
// changed folders and downloads and applies N folders of another device
// (N = 10,000 and 40,000: the cost should grow with N, not with its square),
// and its floor: the journal read, the request serialised, the service's
// answer parsed and its rows written by one prepared statement, with no
// service in between (target: the cycle within 1.5x of it).
#include <chrono>

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include "app/core/database/database_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/sync/application/sync_manager.h"
#include "app/core/journal/change_collector.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/sync/sync_device.h"

namespace {

using namespace Qt::StringLiterals;
using bw::platform::Json;

// Gives local and remote folders the same shape, so both directions of the cycle carry comparable
// rows. Creation and update time are equal, and fields not set here keep their defaults.
bw::Folder folder(const QString& id, const QString& userId, qint64 now)
{
    bw::Folder f;
    f.id = id;
    f.userId = userId;
    f.folderName = u"文件夹 "_s + id;
    f.createTime = now;
    f.updateTime = now;
    return f;
}

// Local rows with pending journal entries, and the other device's rows at the service.
void seed(bw::test::FakeService& fake, bw::test::SyncDevice& device, const std::string& userId, int itemsEachWay)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString user = device.userId();
    QList<bw::ChangeRecord> records;
    // All rows go into one transaction, which avoids a commit for each folder. The matching change
    // records are gathered on the way and handed to the journal only after this call has returned.
    bw::DatabaseService::transaction([&](bw::platform::Transaction& txn) {
        for (int i = 0; i < itemsEachWay; ++i) {
            const bw::Folder f = folder(u"local-"_s + QString::number(i), user, now);
            txn.insert(u"folders"_s, f.toJson(now));
            // The row is stored in its local form, while the record carries the server form of the
            // same folder as its payload.
            records.append({f.toServerJson(), *f.id, bw::sync_entity::folder, bw::sync_operation::create});
        }
    });
    bw::ChangeCollector(user).recordChanges(records);
    const bw::StorageService settings;
    // These settings describe an earlier sync by this same user, so the device does not start as
    // one that has never synced. For a user id of abc the token is tok-abc-0.
    settings.put(u"last_sync_user_id"_s, userId);
    settings.put(u"last_sync_token"_s, "tok-" + userId + "-0");
    settings.put(u"last_sync_time"_s, static_cast<std::int64_t>(now));

    fake.withState([&](bw::test::FakeServiceState& s) {
        bw::test::FakeSyncAccount& account = s.part<bw::test::FakeSyncStore>().account(userId);
        for (int i = 0; i < itemsEachWay; ++i) {
            const std::string id = "remote-" + std::to_string(i);
            const Json data = folder(QString::fromStdString(id), user, now).toServerJson();
            // The sequence number rises by one for each entity. The remote- ids cannot collide
            // with the local- ones, so applying N of these adds N rows to the N already there, and
            // the checks for 2 x N folders depend on that.
            account.entities["FOLDER/" + id] = bw::test::FakeSyncEntity{"FOLDER", id, data, false, ++account.seq, now};
        }
    });
}

// The id is copied out through the captured variable, because the state is reached only inside the
// callback. It is needed before the device can be built.
std::string userOf(bw::test::FakeService& fake)
{
    std::string userId;
    fake.withState([&](bw::test::FakeServiceState& s) { userId = s.userForPhone("13700000000").id; });
    return userId;
}

// A device with pending local folders, and as many of another device's at the service.
struct SeededDevice
{
    // Members are initialised in the order they are declared: the fake first, then the user id
    // asked from it, then the device that takes both. Reordering the declarations would read
    // members before they exist. Destruction runs the other way, so the device goes before the
    // service it refers to.
    explicit SeededDevice(int itemsEachWay)
        : userId(userOf(fake))
        , device(fake, "A", userId)
    {
        // Activation precedes seeding because the seed writes through the process-wide database
        // service and not through a handle of the device.
        device.activate();
        seed(fake, device, userId, itemsEachWay);
    }

    bw::test::FakeService fake;
    std::string userId;
    bw::test::SyncDevice device;
};

// Counts every row of the table, whatever its user or state. An aggregate without grouping always
// yields one row, so taking the front is valid even for an empty table.
std::int64_t folderCount()
{
    return bw::DatabaseService::rawQuery(u"SELECT COUNT(*) AS n FROM folders"_s).front().at("n").get<std::int64_t>();
}

// Besides the cycle's real time: "service_ms", the fake's time answering
// (the request read whole to its reply made, while the device waits), and
// "device_ms", the real time without it. The floor's answer is made before
// its clock starts, as a real service's is made away from the device.
void BM_SyncCycleEachWay(benchmark::State& state)
{
    const int itemsEachWay = static_cast<int>(state.range(0));
    using Clock = std::chrono::steady_clock;
    // Both totals run over all iterations and are divided only when the counters are set.
    Clock::duration device{};
    std::chrono::nanoseconds service{};
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The inner scope makes the seeded device and its service go away while the clock is
            // still paused, so neither setup nor teardown is timed.
            SeededDevice seeded(itemsEachWay);
            // The fake's answering time is a running total, so the reading from before the cycle
            // is subtracted to leave this cycle's share.
            const std::chrono::nanoseconds answeredBefore = seeded.fake.answeringTime();
            state.ResumeTiming();
            const Clock::time_point start = Clock::now();

            const bw::SyncResponse response = seeded.device.manager().sync();

            const Clock::duration cycle = Clock::now() - start;
            state.PauseTiming();
            const std::chrono::nanoseconds answering = seeded.fake.answeringTime() - answeredBefore;
            service += answering;
            // A cycle of 900 ms in which the service spent 300 ms answering adds 600 ms to the
            // device's total.
            device += cycle - answering;
            // Success alone is not enough: the journal must also be empty, which shows the upload
            // was acknowledged, and with 10,000 items each way the table must hold 20,000 folders.
            if (!response.success || seeded.device.manager().getPendingCount() != 0
                || folderCount() != 2 * itemsEachWay)
                state.SkipWithError("the cycle did not upload and apply everything");
        }
        state.ResumeTiming();
    }
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The averaging flag divides by the iteration count, so a total of 1,800 ms over three
    // iterations shows as 600.
    state.counters["device_ms"] = benchmark::Counter(ms(device), benchmark::Counter::kAvgIterations);
    state.counters["service_ms"] = benchmark::Counter(ms(service), benchmark::Counter::kAvgIterations);
}
// Real time is needed because the device waits for the service, and waiting does not show in CPU
// time. The iterations are fixed at three since each one seeds a fresh device and service.
BENCHMARK(BM_SyncCycleEachWay)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The body the service answers the cycle's request with, as the fake sends it.
std::string downloadBody(bw::test::FakeService& fake, const std::string& userId)
{
    // Called before anything is uploaded, so the account holds just the N seeded remote folders.
    // Each item's data is dumped to a string inside the outer document, so the reader has to parse
    // twice.
    Json items = Json::array();
    fake.withState([&](bw::test::FakeServiceState& s) {
        for (const auto& [key, e] : s.part<bw::test::FakeSyncStore>().account(userId).entities)
            items.push_back(Json{{"entityType", e.type},
                                 {"entityId", e.id},
                                 {"version", e.seq},
                                 {"updateTime", e.updateTime},
                                 {"operation", "UPDATE"},
                                 {"data", e.data.dump()}});
    });
    return Json{{"code", 200},
                {"message", ""},
                {"data", {{"success", true}, {"syncToken", "tok"}, {"items", std::move(items)}}}}
        .dump();
}

// Copies the text, because SQLite's pointer is valid only until the statement is stepped, reset or
// finalised. The length is asked for after the text, so it counts the bytes of the UTF-8 form. A
// NULL column becomes an empty string.
std::string textAt(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

// Binds strings and integers as they are and everything else as NULL, including booleans and
// fractions. SQLITE_TRANSIENT makes SQLite take its own copy, so the JSON value need not outlive
// the call.
void bindValue(sqlite3_stmt* statement, int at, const Json& value)
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else if (value.is_number_integer()) {
        sqlite3_bind_int64(statement, at, value.get<std::int64_t>());
    } else {
        sqlite3_bind_null(statement, at);
    }
}

void BM_SyncCycleFloor(benchmark::State& state)
{
    const int itemsEachWay = static_cast<int>(state.range(0));
    // Pairs each table column with its key in the server JSON. The order here fixes both the
    // column list of the statement and the order in which values are bound, so the two cannot
    // drift apart.
    static const std::vector<std::pair<const char*, const char*>> columns{{"id", "id"},
                                                                          {"user_id", "userId"},
                                                                          {"folder_name", "folderName"},
                                                                          {"parent_id", "parentId"},
                                                                          {"ancestors", "ancestors"},
                                                                          {"describe", "describe"},
                                                                          {"level", "level"},
                                                                          {"type", "type"},
                                                                          {"note_type", "noteType"},
                                                                          {"note_amount", "noteAmount"},
                                                                          {"child_folder_amount", "childFolderAmount"},
                                                                          {"version", "version"},
                                                                          {"create_time", "createTime"},
                                                                          {"update_time", "updateTime"},
                                                                          {"delete_time", "deleteTime"}};
    std::string insertSql = "INSERT OR REPLACE INTO folders (";
    std::string marks;
    for (const auto& [column, key] : columns) {
        // The still empty marks string signals the first column, so this line must run before the
        // marks grow. After two columns the pieces read "id, user_id" and "?, ?".
        insertSql += (marks.empty() ? "" : ", ") + std::string(column);
        marks += marks.empty() ? "?" : ", ?";
    }
    insertSql += ") VALUES (" + marks + ")";
    for (auto _ : state) {
        state.PauseTiming();
        {
            SeededDevice seeded(itemsEachWay);
            const std::string& userId = seeded.userId;
            const std::string body = downloadBody(seeded.fake, userId);
            std::size_t sent = 0;
            state.ResumeTiming();

            // The journal read and the row writes share one transaction, and its commit falls
            // inside the timed part.
            bw::DatabaseService::transaction([&](bw::platform::Transaction& txn) {
                sqlite3* db = txn.database().handle();
                sqlite3_stmt* journal = nullptr;
                sqlite3_prepare_v2(db,
                                   "SELECT id, entity_type, entity_id, version, update_time, operation, data"
                                   " FROM sync_items WHERE user_id = ? ORDER BY id",
                                   -1, &journal, nullptr);
                sqlite3_bind_text(journal, 1, userId.c_str(), -1, SQLITE_TRANSIENT);
                Json request{{"syncToken", "tok"}, {"lastSyncTime", 0}, {"items", Json::array()}, {"clientTime", 0}};
                Json& up = request["items"];
                while (sqlite3_step(journal) == SQLITE_ROW)
                    up.push_back(Json{{"id", textAt(journal, 0)},
                                      {"entityType", textAt(journal, 1)},
                                      {"entityId", textAt(journal, 2)},
                                      {"version", sqlite3_column_int64(journal, 3)},
                                      {"updateTime", sqlite3_column_int64(journal, 4)},
                                      {"operation", textAt(journal, 5)},
                                      {"data", textAt(journal, 6)}});
                sqlite3_finalize(journal);
                // Asking for the size forces the whole request to be serialised, and keeping it
                // outside the callback lets the check below use the result.
                sent = request.dump().size();

                const Json reply = Json::parse(body);
                sqlite3_stmt* insert = nullptr;
                sqlite3_prepare_v2(db, insertSql.c_str(), -1, &insert, nullptr);
                for (const Json& item : reply.at("data").at("items")) {
                    const Json data = Json::parse(item.at("data").get_ref<const std::string&>());
                    // SQLite numbers its parameters from 1, and the count starts again for each
                    // row.
                    int at = 1;
                    for (const auto& [column, key] : columns) {
                        const auto it = data.find(key);
                        // A key missing from the item is bound as NULL. Every parameter must be
                        // bound for every row, because resetting a statement keeps its old
                        // bindings and a skipped one would repeat the previous folder's value.
                        bindValue(insert, at++, it == data.end() ? Json() : *it);
                    }
                    if (sqlite3_step(insert) != SQLITE_DONE)
                        state.SkipWithError(sqlite3_errmsg(db));
                    // A stepped statement must be reset before new values can be bound to it, and
                    // this lets one prepared statement serve all rows.
                    sqlite3_reset(insert);
                }
                sqlite3_finalize(insert);
            });

            state.PauseTiming();
            // The seed left N local folders and the loop adds N remote ones, so any other total
            // means rows were lost or replaced.
            if (sent == 0 || folderCount() != 2 * itemsEachWay)
                state.SkipWithError("the floor did not read and write everything");
        }
        state.ResumeTiming();
    }
}
// Sizes, iterations and clock match those of the full cycle, so the two times can be divided
// directly.
BENCHMARK(BM_SyncCycleFloor)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The application object exists before any benchmark runs and lives until all have finished.
    // It keeps a reference to argc, which therefore has to outlive it, as main's own parameter
    // does.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
