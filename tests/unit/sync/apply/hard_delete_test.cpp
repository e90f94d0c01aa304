/*
 * Checks how a feed of hard deletions is read, applied and remembered. Records go through
 * applyRecords with a fixed time; the tests then look at the data tables, at each user's change
 * journal and at hard_delete_records. The newest record of a user doubles as that user's position
 * in the feed, which is why purging old records must leave it in place. The last test covers the
 * parsing of the feed and needs no database.
 */
#include "app/features/sync/apply/hard_delete_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/sync/apply/hard_delete_dao.h"
#include "app/core/journal/change_collector.h"
#include "platform/core/time_units.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::ChangeCollector;
using bw::DatabaseService;
using bw::HardDeleteDao;
using bw::HardDeleteRecord;
using bw::HardDeleteServer;
using bw::platform::Json;

namespace {

// Passed in as the current time, so the age of a record is exact and the seven-day limit can be
// tested with day offsets.
constexpr qint64 now = 1718000000000;
constexpr qint64 day = bw::platform::dayMs;

class HardDeleteTest : public bw::test::LocalDatabaseTest
{
protected:
    static void apply(const QString& userId, const QList<HardDeleteRecord>& records)
    {
        HardDeleteServer::applyRecords(userId, records, now);
    }

    // The condition is pasted into the SQL text, so it must be a complete expression; the default
    // matches all rows.
    static qint64 count(const QString& table, const QString& where = u"1 = 1"_s)
    {
        return static_cast<qint64>(DatabaseService::rawQuery(u"SELECT id FROM %1 WHERE %2"_s.arg(table, where)).size());
    }
};

TEST_F(HardDeleteTest, DeletesRowsDropsTheirJournalAndRecordsThem)
{
    DatabaseService::insert(
        u"folders"_s,
        Json{{"id", "n1"}, {"user_id", "u1"}, {"folder_name", "n"}, {"create_time", 1}, {"update_time", 1}});
    DatabaseService::insert(u"note_cards"_s,
                            Json{{"id", "c1"},
                                 {"user_id", "u1"},
                                 {"folder_id", "n1"},
                                 {"answer", "a"},
                                 {"create_time", 1},
                                 {"update_time", 1}});
    DatabaseService::insert(u"plans"_s,
                            Json{{"id", "p1"},
                                 {"user_id", "u1"},
                                 {"plan_name", "p"},
                                 {"stages", "[]"},
                                 {"create_time", 1},
                                 {"update_time", 1}});
    DatabaseService::insert(u"user_plan_task"_s,
                            Json{{"id", "t1"},
                                 {"user_id", "u2"},
                                 {"plan_id", "p"},
                                 {"folder_id", "n1"},
                                 {"create_time", 1},
                                 {"update_time", 1}});
    ChangeCollector u1(u"u1"_s);
    ChangeCollector u2(u"u2"_s);
    // All three are journalled as CARD, while p1 is hard-deleted below as a PLAN. Its journal row
    // still goes, so the match is by entity id and not by type.
    for (const char* id : {"c1", "p1", "keep"})
        u1.recordChange(Json{{"id", id}}, QString::fromUtf8(id), u"CARD"_s, u"UPDATE"_s);
    // The same entity id in another user's journal; it must outlive the deletion applied for u1.
    u2.recordChange(Json{{"id", "c1"}}, u"c1"_s, u"CARD"_s, u"UPDATE"_s);

    apply(u"u1"_s,
          {{u"FOLDER"_s, u"n1"_s, now - 3},
           {u"NOTE_CARD"_s, u"c1"_s, now - 2},
           {u"PLAN"_s, u"p1"_s, now - 1},
           {u"TASK"_s, u"t1"_s, now}});

    EXPECT_EQ(count(u"folders"_s), 0);
    EXPECT_EQ(count(u"note_cards"_s), 0);
    EXPECT_EQ(count(u"plans"_s), 1);          // plans have no physical deletion
    EXPECT_EQ(count(u"user_plan_task"_s), 1); // another user's row
    EXPECT_EQ(u1.getPendingCount(), 1);       // "keep" only; the PLAN record still dropped p1's row
    EXPECT_EQ(u2.getPendingCount(), 1);
    // All four records are stored, including the plan and the foreign task whose rows stayed, so
    // the position moves past them as well.
    EXPECT_EQ(count(u"hard_delete_records"_s, u"user_id = 'u1' AND synced = 1"_s), 4);
    EXPECT_EQ(HardDeleteDao::getLastHardDeleteTime(u"u1"_s), now);
    // A user without records is at position 0.
    EXPECT_EQ(HardDeleteDao::getLastHardDeleteTime(u"u2"_s), 0);
}

TEST_F(HardDeleteTest, PurgeKeepsTheFeedPosition)
{
    apply(u"u1"_s, {{u"FOLDER"_s, u"a"_s, now - 9 * day}, {u"FOLDER"_s, u"b"_s, now - 8 * day}});
    // Both are older than seven days; the newest stays as the position.
    EXPECT_EQ(count(u"hard_delete_records"_s), 1);
    // The limit lies at now - 7 days. Record a, at nine days, is dropped, while b, at eight days,
    // is also too old but marks the position.
    EXPECT_EQ(HardDeleteDao::getLastHardDeleteTime(u"u1"_s), now - 8 * day);

    // Record c is six days old and within the limit, and d takes over as the newest.
    apply(u"u1"_s, {{u"FOLDER"_s, u"c"_s, now - 6 * day}, {u"FOLDER"_s, u"d"_s, now - 1}});
    EXPECT_EQ(count(u"hard_delete_records"_s), 2); // b is purged now that a newer record holds the position
    EXPECT_EQ(HardDeleteDao::getLastHardDeleteTime(u"u1"_s), now - 1);

    // Another user's records are not purged by this user's pass.
    apply(u"u2"_s, {{u"FOLDER"_s, u"e"_s, now - 20 * day}});
    // Thirty days on, c and d are both past the limit, so of u1's records only d is left as the
    // newest.
    HardDeleteDao::cleanupProcessed(u"u1"_s, now + 30 * day);
    EXPECT_EQ(count(u"hard_delete_records"_s, u"user_id = 'u2'"_s), 1);
    EXPECT_EQ(count(u"hard_delete_records"_s, u"user_id = 'u1'"_s), 1);
}

TEST(HardDeleteFeed, UnreadableRecordsAreSkipped)
{
    // A numeric id, a missing time, a time given as text and a bare string each cost only their
    // own record. Nothing is converted, and the readable records keep their order.
    const Json feed = Json::parse(R"([
        {"entityType":"FOLDER","entityId":"n1","hardDeleteTime":5},
        {"entityType":"FOLDER","entityId":7,"hardDeleteTime":6},
        {"entityType":"TASK","entityId":"t1"},
        {"entityType":"TASK","entityId":"t2","hardDeleteTime":"8"},
        "junk",
        {"entityType":"NOTE_CARD","entityId":"c1","hardDeleteTime":9}])");
    EXPECT_EQ(HardDeleteServer::readRecords(feed),
              (QList<HardDeleteRecord>{{u"FOLDER"_s, u"n1"_s, 5}, {u"NOTE_CARD"_s, u"c1"_s, 9}}));
}

} // namespace
