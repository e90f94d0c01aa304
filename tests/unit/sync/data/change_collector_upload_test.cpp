/*
 * Follows a local change from the journal to the upload list and on to its confirmation. Tests
 * record changes by id, type and operation; collecting joins the pending entries with the database
 * rows as they are now, and marking an id with a version clears the entry unless a newer change
 * came in or its creation is still under way. A creation that was sent needs its later deletion
 * sent too, while one that never left cancels out with its deletion. The fixture supplies the rows
 * and a clock that the tests control.
 */
#include "app/core/journal/change_collector.h"
#include "app/features/sync/data/change_upload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/journal/sync_item.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::ChangeCollector;
using bw::DatabaseService;
using bw::SyncItem;
using bw::platform::Json;

namespace {

class UploadCollectionTest : public bw::test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        // The override replaces the base step, which would not run unless called here, and it has
        // to come before the inserts.
        LocalDatabaseTest::SetUp();
        // The time columns hold different small numbers, so a value in a collected item shows
        // which column it came from: delete_time 3 comes back as deleteTime.
        DatabaseService::insert(u"folders"_s,
                                Json{{"id", "n1"},
                                     {"user_id", "u1"},
                                     {"folder_name", "笔记"},
                                     {"type", 1},
                                     {"create_time", 1},
                                     {"update_time", 2},
                                     {"delete_time", 3}});
        DatabaseService::insert(u"plans"_s,
                                Json{{"id", "p1"},
                                     {"user_id", "u1"},
                                     {"plan_name", "p"},
                                     {"stages", R"([{"value":1,"unit":"day"}])"},
                                     {"create_time", 1},
                                     {"update_time", 2}});
        DatabaseService::insert(u"scheduler_config"_s,
                                Json{{"id", "s1"},
                                     {"user_id", "u1"},
                                     {"config_type", "FSRS7_WEIGHTS"},
                                     {"scope_type", "GLOBAL"},
                                     {"weights", "[0.5,1.25]"},
                                     {"create_time", 1},
                                     {"update_time", 2}});
        // Belongs to u2 while the journal works for u1, so a change recorded under this id finds
        // no row it may upload.
        DatabaseService::insert(
            u"folders"_s,
            Json{{"id", "other"}, {"user_id", "u2"}, {"folder_name", "x"}, {"create_time", 1}, {"update_time", 2}});
    }

    // The payload holds nothing but the id, so the other fields seen in a collected item must have
    // been read from the table.
    void record(const char* id, const char* type, const char* operation)
    {
        // Gives each change its own time: the first gets 1718000000010 and the seventh
        // 1718000000070.
        m_now += 10;
        journal.recordChange(Json{{"id", id}}, QString::fromUtf8(id), QString::fromUtf8(type),
                             QString::fromUtf8(operation));
    }

    // Needs an item that carries data. For a row that is gone or belongs to another user the data
    // is empty and must not be dereferenced.
    static Json dataOf(const SyncItem& item) { return Json::parse(item.data->toStdString()); }

    qint64 m_now = 1718000000000;
    // The clock reads m_now at each call, so record() moves the journal's time as well. m_now is
    // declared first and is therefore initialised before the journal.
    ChangeCollector journal{u"u1"_s, [this] { return m_now; }};
};

TEST_F(UploadCollectionTest, ItemsAreRebuiltFromCurrentRowsInTypeOrder)
{
    record("s1", "SCHEDULER_CONFIG", "UPDATE");
    record("gone", "CARD", "UPDATE");
    record("p1", "PLAN", "CREATE");
    record("n1", "FOLDER", "DELETE");
    record("other", "FOLDER", "UPDATE"); // the row belongs to another user
    record("x1", "PRACTICE", "CREATE");  // no upload for this word
    record("p1", "PLAN", "UPDATE");

    const QList<SyncItem> items = collectAllChanges(journal);
    QStringList order;
    for (const SyncItem& item : items)
        order << item.entityType + u":"_s + item.entityId;
    // The type decides the order, not the time of recording: s1 was recorded first and comes last.
    EXPECT_EQ(order,
              (QStringList{u"FOLDER:n1"_s, u"FOLDER:other"_s, u"PLAN:p1"_s, u"CARD:gone"_s, u"SCHEDULER_CONFIG:s1"_s}));
    // Seven calls leave six entries because both changes of p1 share one. x1 is still among them
    // although it yields no item.
    EXPECT_EQ(journal.getPendingCount(), 6);

    const SyncItem& note = items[0];
    EXPECT_FALSE(note.id);
    EXPECT_EQ(note.toJson()["id"], nullptr);
    EXPECT_EQ(note.operation, u"DELETE"_s);
    EXPECT_EQ(dataOf(note)["deleteTime"], 3);
    EXPECT_EQ(dataOf(note)["folderName"], "笔记");
    EXPECT_FALSE(items[1].data); // not this user's row
    // An update on top of an unsent creation leaves it a creation, while version and time move on
    // to the second change.
    EXPECT_EQ(items[2].operation, u"CREATE"_s);
    EXPECT_EQ(items[2].version, 2);
    EXPECT_EQ(items[2].updateTime, 1718000000070);
    EXPECT_EQ(dataOf(items[2])["planName"], "p");
    EXPECT_FALSE(items[3].data);
    EXPECT_EQ(dataOf(items[4])["weights"], "[0.5,1.25]");
}

TEST_F(UploadCollectionTest, UnreadableRowIsSkippedAndStaysPending)
{
    // create_time holds text where the other rows have a number, and that alone makes this row
    // unreadable.
    DatabaseService::insert(u"note_cards"_s,
                            Json{{"id", "bad"},
                                 {"user_id", "u1"},
                                 {"folder_id", "n1"},
                                 {"answer", "a"},
                                 {"create_time", "2024-01-01"},
                                 {"update_time", 2}});
    record("bad", "CARD", "UPDATE");
    record("p1", "PLAN", "UPDATE");
    const QList<SyncItem> items = collectAllChanges(journal);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].entityId, u"p1"_s);
    // Collecting clears nothing: the skipped entry waits beside p1 and can be tried again later.
    EXPECT_EQ(journal.getPendingCount(), 2);
}

TEST_F(UploadCollectionTest, DeletionAfterASentCreationIsStillSentAfterARestart)
{
    record("p1", "PLAN", "CREATE");
    record("n1", "FOLDER", "CREATE");
    const QList<SyncItem> sent = collectPlanChanges(journal);
    ASSERT_EQ(sent.size(), 1);
    {
        // Only p1 is announced as sent, at version 1. The flight ends with this block, but the
        // knowledge that p1 was sent has to outlive both it and the reset below.
        const bw::CreationFlight flight = journal.sendCreations({{u"p1"_s, sent[0].version}});
    }

    // The reply is lost and the application restarts: only the file remains.
    DatabaseService::resetForTesting();
    // The service may hold p1 already, so its deletion must be sent.
    record("p1", "PLAN", "DELETE");
    // n1 was never sent: its creation and deletion cancel out.
    record("n1", "FOLDER", "DELETE");
    const QList<SyncItem> next = collectAllChanges(journal);
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].entityId, u"p1"_s);
    EXPECT_EQ(next[0].operation, u"DELETE"_s);
    // The creation was version 1, so the deletion is version 2; the two confirmations below differ
    // in just this number.
    EXPECT_EQ(next[0].version, 2);

    // The stale mark of the creation leaves the deletion pending.
    journal.markChangesSynced({{u"p1"_s, sent[0].version}});
    EXPECT_EQ(journal.getPendingCount(), 1);
    journal.markChangesSynced({{u"p1"_s, 2}});
    EXPECT_EQ(journal.getPendingCount(), 0);

    // Once confirmed, a new creation and its deletion cancel out again.
    record("p1", "PLAN", "CREATE");
    record("p1", "PLAN", "DELETE");
    EXPECT_EQ(journal.getPendingCount(), 0);
}

TEST_F(UploadCollectionTest, ACreationUnderWayKeepsItsRowsAndARefusalUndoesTheSending)
{
    record("p1", "PLAN", "CREATE");
    record("n1", "FOLDER", "CREATE");
    {
        // The lifetime of the flight marks both creations as under way, so the end of the block
        // matters: the same confirmation of p1 at version 2 is held back inside it and accepted
        // after it.
        bw::CreationFlight flight = journal.sendCreations({{u"p1"_s, 1}, {u"n1"_s, 1}});
        EXPECT_TRUE(flight.carries(u"p1"_s));
        // A direct deletion confirmed before the creation lands must not
        // clear the row: the deletion has to follow the creation.
        record("p1", "PLAN", "DELETE");
        journal.markChangesSynced({{u"p1"_s, 2}});
        EXPECT_EQ(journal.getPendingCount(), 2);
        // The service refused n1: it never got there, so it is a creation again.
        flight.refused({u"n1"_s});
    }
    // Since n1 counts as unsent again, this deletion cancels its creation and only p1 is left to
    // collect.
    record("n1", "FOLDER", "DELETE");
    const QList<SyncItem> left = collectAllChanges(journal);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].entityId, u"p1"_s);
    EXPECT_EQ(left[0].operation, u"DELETE"_s);
    journal.markChangesSynced({{u"p1"_s, 2}});
    EXPECT_EQ(journal.getPendingCount(), 0);
}

} // namespace
