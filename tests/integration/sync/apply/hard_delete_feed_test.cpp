/*
 * Runs a hard-delete sync from a fake service into a local database and checks what remains. The
 * fixture seeds the same folder, card and task on both sides under one user id, then connects a
 * real HTTP client and sync service to the fake. The test purges the folder on the service side,
 * syncs with a chosen clock value, and checks the local rows, the pending changes and the stored
 * feed position. A second sync then shows that the feed resumes from that position.
 */
#include "app/features/sync/apply/hard_delete_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/sync/apply/hard_delete_dao.h"
#include "app/core/journal/change_collector.h"
#include "app/features/sync/data/sync_service.h"
#include "platform/http/http_client.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/local_database_test.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using bw::DatabaseService;
using bw::HardDeleteDao;
using bw::platform::Json;
namespace http = bw::platform::http;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

class HardDeleteFeedTest : public bw::test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base setup goes first because the inserts below use the static DatabaseService, not
        // a database object owned by this fixture.
        LocalDatabaseTest::SetUp();
        std::string access;
        fake.withState([&](bw::test::FakeServiceState& s) {
            userId = s.userForPhone("13800000000").id;
            access = s.openSession(userId).accessToken;
            auto& account = s.part<bw::test::FakeSyncStore>().account(userId);
            // Each map key repeats the entity's type and id. The card and task point to the folder
            // through folderId, matching folder_id in the local rows below.
            account.entities["FOLDER/n1"] = {"FOLDER", "n1", Json{{"id", "n1"}}, false, 1, 1};
            account.entities["CARD/c1"] = {"CARD", "c1", Json{{"id", "c1"}, {"folderId", "n1"}}, false, 2, 1};
            account.entities["TASK/t1"] = {"TASK", "t1", Json{{"id", "t1"}, {"folderId", "n1"}}, false, 3, 1};
        });
        http::ClientOptions options;
        options.baseUrl = qs(fake.baseUrl());
        options.timeouts = {5s, 5s, 5s};
        options.headers.set(u"Authorization"_s, u"Bearer "_s + qs(access));
        client = std::make_unique<http::HttpClient>(options);
        service = std::make_unique<bw::SyncService>(*client);

        const std::string u = userId;
        DatabaseService::insert(u"folders"_s,
                                Json{{"id", "n1"},
                                     {"user_id", u},
                                     {"folder_name", "n"},
                                     {"type", 1},
                                     {"create_time", 1},
                                     {"update_time", 1}});
        DatabaseService::insert(u"note_cards"_s,
                                Json{{"id", "c1"},
                                     {"user_id", u},
                                     {"folder_id", "n1"},
                                     {"answer", "a"},
                                     {"create_time", 1},
                                     {"update_time", 1}});
        DatabaseService::insert(u"user_plan_task"_s,
                                Json{{"id", "t1"},
                                     {"user_id", u},
                                     {"plan_id", "p"},
                                     {"folder_id", "n1"},
                                     {"create_time", 1},
                                     {"update_time", 1}});
    }

    // Builds a new HardDeleteServer on each call, so the start position comes from HardDeleteDao
    // and not from an object kept between syncs. The clock always returns nowMs, which makes the
    // age of a record exact.
    void sync(qint64 nowMs)
    {
        bw::HardDeleteServer server(*service, [nowMs] { return nowMs; });
        const QString user = qs(userId);
        server.syncAndProcessHardDeletes(user, HardDeleteDao::getLastHardDeleteTime(user));
    }

    // Counts the rows of every user, so 0 means the whole table is empty. The table name is joined
    // into the SQL as is, so pass only fixed names.
    static qint64 rows(const QString& table)
    {
        return static_cast<qint64>(DatabaseService::rawQuery(u"SELECT id FROM "_s + table).size());
    }

    // Members are destroyed in reverse order: service goes before the client it was built on, and
    // both go before the fake they talk to.
    bw::test::FakeService fake;
    std::string userId;
    std::unique_ptr<http::HttpClient> client;
    std::unique_ptr<bw::SyncService> service;
};

TEST_F(HardDeleteFeedTest, PurgedNoteLeavesEveryDeviceWithItsCardsAndTask)
{
    constexpr qint64 purgeTime = 1718000000000;
    const QString user = qs(userId);
    // Leaves an unsent edit on the card, so the later pending count of 0 shows that the purge also
    // drops queued changes for deleted rows.
    bw::ChangeCollector(user).recordChange(Json{{"id", "c1"}}, u"c1"_s, u"CARD"_s, u"UPDATE"_s);
    fake.withState(
        [&](bw::test::FakeServiceState& s) { s.part<bw::test::FakeSyncStore>().purgeNote(userId, "n1", purgeTime); });

    // The device was away for eight days: the records are older than the
    // purge age when they arrive.
    constexpr qint64 later = purgeTime + 8 * 86400000LL;
    sync(later);
    EXPECT_EQ(rows(u"folders"_s), 0);
    EXPECT_EQ(rows(u"note_cards"_s), 0);
    EXPECT_EQ(rows(u"user_plan_task"_s), 0);
    EXPECT_EQ(bw::ChangeCollector(user).getPendingCount(), 0);
    EXPECT_EQ(HardDeleteDao::getLastHardDeleteTime(user), purgeTime + 2); // three records, one ms apart

    // The position survived the purge: the feed is not fetched from 0 again,
    // so a row made again under the same id stays.
    DatabaseService::insert(
        u"folders"_s,
        Json{{"id", "n1"}, {"user_id", userId}, {"folder_name", "again"}, {"create_time", 2}, {"update_time", 2}});
    sync(later + 1000);
    EXPECT_EQ(rows(u"folders"_s), 1);
    // The position stays at 1718000000002, the time of the last of the three records, since the
    // second sync brought nothing newer.
    EXPECT_EQ(HardDeleteDao::getLastHardDeleteTime(user), purgeTime + 2);
}

} // namespace
