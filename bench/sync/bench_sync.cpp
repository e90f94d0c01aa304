// One incremental cycle through the loopback fake service that uploads N
// changed folders and downloads and applies N folders of another device
// (N = 10,000 and 40,000: the cost should grow with N, not with its square).
#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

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
    bw::DatabaseService::transaction([&](bw::platform::Transaction& txn) {
        for (int i = 0; i < itemsEachWay; ++i) {
            const bw::Folder f = folder(u"local-"_s + QString::number(i), user, now);
            txn.insert(u"folders"_s, f.toJson(now));
            records.append({f.toServerJson(), *f.id, bw::sync_entity::folder, bw::sync_operation::create});
        }
    });
    bw::ChangeCollector(user).recordChanges(records);
    const bw::StorageService settings;
    settings.put(u"last_sync_user_id"_s, userId);
    settings.put(u"last_sync_token"_s, "tok-" + userId + "-0");
    settings.put(u"last_sync_time"_s, static_cast<std::int64_t>(now));

    fake.withState([&](bw::test::FakeServiceState& s) {
        bw::test::FakeSyncAccount& account = s.part<bw::test::FakeSyncStore>().account(userId);
        for (int i = 0; i < itemsEachWay; ++i) {
            const std::string id = "remote-" + std::to_string(i);
            const Json data = folder(QString::fromStdString(id), user, now).toServerJson();
            account.entities["FOLDER/" + id] = bw::test::FakeSyncEntity{"FOLDER", id, data, false, ++account.seq, now};
        }
    });
}

void BM_SyncCycleEachWay(benchmark::State& state)
{
    const int itemsEachWay = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            bw::test::FakeService fake;
            std::string userId;
            fake.withState([&](bw::test::FakeServiceState& s) { userId = s.userForPhone("13700000000").id; });
            bw::test::SyncDevice device(fake, "A", userId);
            device.activate();
            seed(fake, device, userId, itemsEachWay);
            state.ResumeTiming();

            const bw::SyncResponse response = device.manager().sync();

            state.PauseTiming();
            const auto rows = bw::DatabaseService::rawQuery(u"SELECT COUNT(*) AS n FROM folders"_s);
            if (!response.success || device.manager().getPendingCount() != 0
                || rows.front().at("n").get<std::int64_t>() != 2 * itemsEachWay)
                state.SkipWithError("the cycle did not upload and apply everything");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncCycleEachWay)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
