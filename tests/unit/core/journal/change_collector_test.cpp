/*
 * Exercises the journal of local changes that wait for upload, kept as rows of the sync_items
 * table. A test records changes through a ChangeCollector, which merges them into the pending row
 * of that user and entity and returns a mark of entity id and version; markChangesSynced then
 * removes rows that those marks still match. Several batch tests use a twin: the same records are
 * written one by one under a second user id and the two journals are compared. The fixture
 * supplies the clock, so time moves only when a test moves it. The last tests cover row ids and
 * two threads writing one entity.
 */
#include "app/core/journal/change_collector.h"

#include <thread>

#include <QFile>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/core/journal/sync_item.h"
#include "platform/sqlite/database.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::ChangeCollector;
using bw::ChangeRecord;
using bw::DatabaseService;
using bw::JournalMark;
using bw::platform::Json;

namespace {

class ChangeCollectorTest : public bw::test::LocalDatabaseTest
{
protected:
    // The callback captures the fixture and reads m_now whenever the collector asks for the time,
    // so a later ++m_now shows up in the next record. A collector must therefore not outlive its
    // test.
    ChangeCollector collector(const QString& userId = u"u1"_s)
    {
        return ChangeCollector(userId, [this] { return m_now; });
    }

    // The user's journal rows of one entity.
    bw::platform::Rows rows(const QString& entityId, const QString& userId = u"u1"_s)
    {
        // The user filter matters as much as the entity: twin tests store the same entity ids
        // under two users, and without it both journals would come back mixed.
        return DatabaseService::query(
            u"sync_items"_s,
            {.where = u"entity_id = ? AND user_id = ?"_s,
             .whereArgs = {bw::platform::jsonText(entityId), bw::platform::jsonText(userId)}});
    }

    // The id inside stays "e1" whatever entity is recorded, so tests must not link a row to its
    // entity through this payload. Only n varies, which shows whose data a merged row ended up
    // with.
    static Json data(int n) { return Json::object({{"id", "e1"}, {"n", n}}); }

    // Tells whether anything has opened the database yet, so it must be asked before a query such
    // as rows() runs, as that would open it.
    [[nodiscard]] bool databaseFileExists() const { return QFile::exists(documentsFile(u"brindlewick.db"_s)); }

    // Milliseconds, and the first part of each row id: the id tests spell this value out, so
    // changing it here means changing the expected ids as well.
    qint64 m_now = 1718000000000;
};

} // namespace

TEST_F(ChangeCollectorTest, MergeRulesTable)
{
    struct Case
    {
        QStringList operations;
        const char* expectedOperation; // "" = no row left
        // Counts the records merged into the row, starting at 1. It is not read for a case that
        // leaves no row, because the loop moves on before the version check.
        qint64 expectedVersion;
    };
    // A row that began as a creation stays one through updates, and deleting it leaves nothing. A
    // pending deletion followed by CREATE or UPDATE becomes an UPDATE at version 2. In the last
    // case the second word is not the known UPDATE, yet it is stored as given and the version
    // still rises to 2.
    const Case cases[] = {
        {{u"CREATE"_s}, "CREATE", 1},
        {{u"CREATE"_s, u"DELETE"_s}, "", 0},
        {{u"CREATE"_s, u"UPDATE"_s, u"UPDATE"_s}, "CREATE", 3},
        {{u"DELETE"_s, u"CREATE"_s}, "UPDATE", 2},
        {{u"UPDATE"_s, u"DELETE"_s}, "DELETE", 2},
        {{u"DELETE"_s, u"UPDATE"_s}, "UPDATE", 2},
        {{u"UPDATE"_s, u"CREATE"_s}, "CREATE", 2},
        {{u"CREATE"_s, u"DELETE"_s, u"CREATE"_s}, "CREATE", 1}, // a fresh row
        {{u"UPDATE"_s, u"update"_s}, "update", 2},              // words are case-sensitive
    };
    int entity = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operations.join(u',').toStdString());
        // A new entity id for each case keeps the row left by one case from merging with the next.
        const QString id = u"e%1"_s.arg(++entity);
        ChangeCollector journal = collector();
        int n = 0;
        for (const QString& op : c.operations) {
            // Moving the clock before each record makes update_time prove that a merge takes the
            // time of the latest record, not that of the first.
            ++m_now;
            journal.recordChange(data(++n), id, bw::sync_entity::folder, op);
        }
        const auto found = rows(id);
        // The view compares the characters; comparing the bare pointer with "" would compare
        // addresses instead.
        if (std::string_view(c.expectedOperation).empty()) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]["operation"], c.expectedOperation);
        EXPECT_EQ(found[0]["version"], c.expectedVersion);
        EXPECT_EQ(found[0]["entity_type"], "FOLDER");
        EXPECT_EQ(found[0]["update_time"], m_now);
        // After the inner loop n equals the number of operations, so data(n) is the last payload
        // sent. The column holds text, hence the dump wrapped in a Json string rather than the
        // object itself.
        EXPECT_EQ(found[0]["data"], Json(data(n).dump())); // the latest data, as JSON text
    }
}

TEST_F(ChangeCollectorTest, RecordReturnsTheMarkAndCancellingReturnsNone)
{
    // The card goes CREATE, UPDATE, DELETE. The first two return marks {e1, 1} and {e1, 2} while
    // the count stays at 1, since they share a row. The deletion cancels the pending creation, so
    // no row is left to mark and the result is empty.
    ChangeCollector journal = collector();
    EXPECT_EQ(journal.recordChange(data(1), u"e1"_s, bw::sync_entity::card, u"CREATE"_s), (JournalMark{u"e1"_s, 1}));
    EXPECT_EQ(journal.recordChange(data(2), u"e1"_s, bw::sync_entity::card, u"UPDATE"_s), (JournalMark{u"e1"_s, 2}));
    EXPECT_EQ(journal.getPendingCount(), 1);
    EXPECT_FALSE(journal.recordChange(data(3), u"e1"_s, bw::sync_entity::card, u"DELETE"_s));
    EXPECT_EQ(journal.getPendingCount(), 0);
}

TEST_F(ChangeCollectorTest, AnEditMadeWhileTheUploadIsInFlightStaysPending)
{
    ChangeCollector journal = collector();
    const auto sent = journal.recordChange(data(1), u"e1"_s, bw::sync_entity::folder, u"CREATE"_s);
    ASSERT_TRUE(sent);
    // The direct call is under way when the user edits again.
    const auto edited = journal.recordChange(data(2), u"e1"_s, bw::sync_entity::folder, u"UPDATE"_s);
    // The sent mark says version 1 but the edit has raised the row to version 2, so this call must
    // leave it alone. Deleting by entity id alone would lose the second edit before it was
    // uploaded.
    journal.markChangesSynced({*sent});
    ASSERT_EQ(rows(u"e1"_s).size(), 1u);
    EXPECT_EQ(rows(u"e1"_s)[0]["data"], Json(data(2).dump()));
    // This mark carries version 2, which the row still has, so now it goes.
    journal.markChangesSynced({*edited});
    EXPECT_TRUE(rows(u"e1"_s).empty());
}

TEST_F(ChangeCollectorTest, MarkingRemovesEveryTypeAndOperationOfOnlyThisUser)
{
    ChangeCollector mine = collector(u"u1"_s);
    ChangeCollector theirs = collector(u"u2"_s);
    const auto folder = mine.recordChange(data(1), u"a"_s, bw::sync_entity::folder, u"DELETE"_s);
    const auto task = mine.recordChange(data(1), u"b"_s, bw::sync_entity::task, u"UPDATE"_s);
    // A type outside the bw::sync_entity constants is journalled and marked like the others.
    const auto log = mine.recordChange(data(1), u"c"_s, u"SOMETHING_ELSE"_s, u"CREATE"_s);
    // Same entity, operation and version as the first record of u1, so only the user id tells the
    // two rows apart when the marks are applied.
    theirs.recordChange(data(1), u"a"_s, bw::sync_entity::folder, u"DELETE"_s);
    mine.recordChange(data(1), u"d"_s, bw::sync_entity::plan, u"CREATE"_s);
    EXPECT_EQ(mine.getPendingCount(), 4);

    // Four rows are pending for u1; a, b and c match their marks and d has none, which leaves 1.
    // The mark for zz fits no row and is simply passed over.
    mine.markChangesSynced({*folder, *task, *log, JournalMark{u"zz"_s, 1}});
    EXPECT_EQ(mine.getPendingCount(), 1);
    EXPECT_EQ(rows(u"d"_s).size(), 1u);
    EXPECT_EQ(theirs.getPendingCount(), 1);
    EXPECT_EQ(rows(u"a"_s, u"u2"_s).size(), 1u);
}

TEST_F(ChangeCollectorTest, BatchSharesOneTimeAndMergesWithinItself)
{
    ChangeCollector journal = collector();
    const QList<JournalMark> marks = journal.recordChanges({
        {data(1), u"n1"_s, bw::sync_entity::folder, u"CREATE"_s},
        {data(2), u"c1"_s, bw::sync_entity::card, u"CREATE"_s},
        {data(3), u"n1"_s, bw::sync_entity::folder, u"UPDATE"_s},
        {data(4), u"t1"_s, bw::sync_entity::task, u"CREATE"_s},
        {data(5), u"t1"_s, bw::sync_entity::task, u"DELETE"_s},
    });
    // Marks follow the last record of each entity, not the first: n1 opens the batch but its final
    // record comes after c1, so c1 is listed first. Its two records merge to version 2. t1 is
    // created and deleted inside the batch, so it yields neither mark nor row.
    EXPECT_EQ(marks, (QList<JournalMark>{{u"c1"_s, 1}, {u"n1"_s, 2}}));
    ASSERT_EQ(rows(u"n1"_s).size(), 1u);
    EXPECT_EQ(rows(u"n1"_s)[0]["operation"], "CREATE");
    EXPECT_EQ(rows(u"n1"_s)[0]["update_time"], m_now);
    EXPECT_EQ(rows(u"c1"_s)[0]["update_time"], m_now);
    EXPECT_TRUE(rows(u"t1"_s).empty());
}

// A record whose map is only its id, left unbuilt, is journalled with the very
// text the built map dumps to, whether the row is new or merged into one.
TEST_F(ChangeCollectorTest, AnUnbuiltIdMapIsJournalledAsTheBuiltOneDumps)
{
    // The ids cover what JSON escaping treats differently: quotes, backslashes, control
    // characters, non-ASCII text, a surrogate pair, a lone surrogate and a null string. The index
    // 1 used below must stay on an id that is part of the batch.
    const QString ids[] = {
        u"plain-1"_s,      u"quote\"d"_s,
        u"back\\slash/"_s, QString::fromUtf8("ctl\x01\x1f\x7f\b\f\n\r\t"),
        u"日本語 é"_s,     QString::fromUtf16(u"\U0001F600 lone \xD800"),
        QString(),
    };
    for (const bool unbuilt : {false, true}) {
        const QString user = unbuilt ? u"unbuilt"_s : u"built"_s;
        ChangeCollector journal = collector(user);
        // Leaves one pending row, so that the batch merges into it and ends at version 2, while
        // the other ids take the path of a new row at version 1.
        journal.recordChange(data(1), ids[1], bw::sync_entity::task, u"UPDATE"_s); // merged into below
        QList<ChangeRecord> batch;
        // With dataIsId set, data stays null and the collector has to produce the text of {"id":
        // ...} from entityId. The built variant passes that object ready made and serves as the
        // reference.
        for (const QString& id : ids)
            batch.append({.data = unbuilt ? Json() : Json{{"id", bw::platform::jsonText(id)}},
                          .entityId = id,
                          .entityType = bw::sync_entity::task,
                          .operation = u"DELETE"_s,
                          .dataIsId = unbuilt});
        journal.recordChanges(batch);
    }
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        const bw::platform::Rows built = rows(id, u"built"_s);
        const bw::platform::Rows unbuilt = rows(id, u"unbuilt"_s);
        ASSERT_EQ(built.size(), 1u);
        ASSERT_EQ(unbuilt.size(), 1u);
        EXPECT_EQ(unbuilt[0]["data"], built[0]["data"]);
        EXPECT_EQ(unbuilt[0]["version"], built[0]["version"]);
    }
}

// A batch over rows already pending ends where the same records written one
// by one end: rows, versions, data and the marks of each entity's last record.
TEST_F(ChangeCollectorTest, ABatchOverPendingRowsEndsAsSingleRecordsDo)
{
    const QList<ChangeRecord> before{
        {data(1), u"a"_s, bw::sync_entity::folder, u"CREATE"_s},
        {data(2), u"b"_s, bw::sync_entity::folder, u"UPDATE"_s},
        {data(3), u"c"_s, bw::sync_entity::task, u"DELETE"_s},
    };
    // Traced through the merge rules, a ends as CREATE at version 1, b as DELETE at 3, c as UPDATE
    // at 2, e as CREATE at 2 and f as DELETE at 1.
    const QList<ChangeRecord> batch{
        {data(4), u"a"_s, bw::sync_entity::folder, u"DELETE"_s}, // cancels the creation
        {data(5), u"a"_s, bw::sync_entity::folder, u"CREATE"_s}, // a new row
        {data(6), u"b"_s, bw::sync_entity::folder, u"UPDATE"_s}, // merged
        {data(7), u"b"_s, bw::sync_entity::folder, u"DELETE"_s}, // merged, now a deletion
        {data(8), u"c"_s, bw::sync_entity::task, u"CREATE"_s},   // revived as an update
        {data(9), u"e"_s, bw::sync_entity::card, u"CREATE"_s},   // new
        {data(10), u"e"_s, bw::sync_entity::card, u"UPDATE"_s},  // still a creation
        {data(11), u"f"_s, bw::sync_entity::card, u"DELETE"_s},  // new deletion
    };
    ChangeCollector single = collector(u"single"_s);
    ChangeCollector batched = collector(u"batched"_s);
    for (const ChangeRecord& r : before) {
        single.recordChange(r.data, r.entityId, r.entityType, r.operation);
        batched.recordChange(r.data, r.entityId, r.entityType, r.operation);
    }
    // Each later record of an entity overwrites its entry, and a cancelling record overwrites it
    // with an empty value. What remains is the mark of the last record, which is what a batch
    // should return.
    QMap<QString, std::optional<JournalMark>> lastOf;
    for (const ChangeRecord& r : batch)
        lastOf[r.entityId] = single.recordChange(r.data, r.entityId, r.entityType, r.operation);
    const QList<JournalMark> marks = batched.recordChanges(batch);

    // Compared as sets of "entity@version", such as "b@3", because a map sorted by entity does not
    // keep the order in which the records came.
    QSet<QString> expectedMarks;
    for (const auto& mark : std::as_const(lastOf))
        if (mark)
            expectedMarks.insert(mark->entityId + u'@' + QString::number(mark->version));
    QSet<QString> gotMarks;
    for (const JournalMark& mark : marks)
        gotMarks.insert(mark.entityId + u'@' + QString::number(mark.version));
    EXPECT_EQ(gotMarks, expectedMarks);
    for (const QString& entity : {u"a"_s, u"b"_s, u"c"_s, u"e"_s, u"f"_s}) {
        SCOPED_TRACE(entity.toStdString());
        const auto want = rows(entity, u"single"_s);
        const auto got = rows(entity, u"batched"_s);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            for (const char* column : {"entity_type", "operation", "version", "data", "update_time"})
                EXPECT_EQ(got[i][column], want[i][column]) << column;
    }
}

// Entities a batch touches once are written together: every kind of write
// over a pending row, and more new rows than one statement can bind, end as
// single records do, in record order.
TEST_F(ChangeCollectorTest, EntitiesTouchedOnceByABatchEndAsSingleRecordsDo)
{
    const QList<ChangeRecord> before{
        {data(1), u"merged"_s, bw::sync_entity::folder, u"CREATE"_s},
        {data(2), u"cancelled"_s, bw::sync_entity::task, u"CREATE"_s},
        {data(3), u"deleted"_s, bw::sync_entity::card, u"UPDATE"_s},
        {data(4), u"revived"_s, bw::sync_entity::folder, u"DELETE"_s},
    };
    QList<ChangeRecord> batch{
        {data(5), u"merged"_s, bw::sync_entity::folder, u"UPDATE"_s},  // still a creation
        {data(6), u"cancelled"_s, bw::sync_entity::task, u"DELETE"_s}, // nothing left
        {data(7), u"deleted"_s, bw::sync_entity::card, u"DELETE"_s},   // now a deletion
        {data(8), u"revived"_s, bw::sync_entity::folder, u"CREATE"_s}, // an update
    };
    // Five values a row: more rows than the variable limit lets one statement take.
    const int fresh = bw::platform::sqliteVariableLimit / 4;
    // The payload holds an umlaut and quotes so that escaping is compared too, and the type
    // alternates so that neighbouring rows differ in more than their id.
    for (int i = 0; i < fresh; ++i)
        batch.append({Json::object({{"id", i}, {"text", "\u00fc \"q\""}}), u"n%1"_s.arg(i),
                      i % 2 ? bw::sync_entity::card : bw::sync_entity::task, u"DELETE"_s});
    ChangeCollector single = collector(u"single"_s);
    ChangeCollector batched = collector(u"batched"_s);
    for (const ChangeRecord& r : before) {
        single.recordChange(r.data, r.entityId, r.entityType, r.operation);
        batched.recordChange(r.data, r.entityId, r.entityType, r.operation);
    }
    QList<JournalMark> expectedMarks;
    // One outer transaction spares the single records a commit each, which would be slow for this
    // many rows in SQLite.
    DatabaseService::transaction([&](bw::platform::Transaction&) {
        for (const ChangeRecord& r : batch)
            if (const auto mark = single.recordChange(r.data, r.entityId, r.entityType, r.operation))
                expectedMarks.append(*mark);
    });
    // Lists are compared here, so the order of the marks counts as well. The cancelled entity
    // returns none and is absent from both.
    EXPECT_EQ(batched.recordChanges(batch), expectedMarks);

    // The id column is left out because each row gets its own, which differs between the twins.
    // Ordering by rowid compares the order of insertion too.
    const auto journal = [](const QString& userId) {
        return DatabaseService::rawQuery(u"SELECT entity_id, entity_type, operation, version, data, update_time"
                                         u" FROM sync_items WHERE user_id = ? ORDER BY rowid"_s,
                                         {bw::platform::jsonText(userId)});
    };
    const auto want = journal(u"single"_s);
    const auto got = journal(u"batched"_s);
    ASSERT_EQ(got.size(), want.size());
    // Of the four rows pending beforehand the cancelled one is gone, which leaves three beside the
    // new ones.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(fresh + 3));
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << i;
}

// New rows of a batch wait to be written many at once; a later record of
// the same entity, merged, cancelled or created again, ends as row by row.
TEST_F(ChangeCollectorTest, ABatchRewritingItsOwnNewRowsEndsAsSingleRecordsDo)
{
    // For entity k the rounds use neighbouring entries of this list, starting at k % 5, because
    // 150 is a multiple of 5. So e0 gets CREATE, UPDATE, DELETE and vanishes, while e3 gets
    // CREATE, DELETE, CREATE and ends as a fresh row. The type stays fixed per entity, as 150 is
    // also a multiple of 3.
    const QStringList operations{u"CREATE"_s, u"UPDATE"_s, u"DELETE"_s, u"CREATE"_s, u"DELETE"_s};
    QList<ChangeRecord> batch;
    // 400 records over 150 entities: e0 to e99 are written three times, e100 to e149 twice.
    for (int i = 0; i < 400; ++i)
        batch.append({data(i), u"e%1"_s.arg(i % 150), i % 3 ? bw::sync_entity::card : bw::sync_entity::task,
                      operations[(i / 150 + i) % operations.size()]});
    ChangeCollector single = collector(u"single"_s);
    QList<JournalMark> expectedMarks;
    QMap<QString, qsizetype> markOf;
    DatabaseService::transaction([&](bw::platform::Transaction&) {
        for (const ChangeRecord& r : batch) {
            // An entity's earlier mark is superseded by its next record. It is flagged with -1
            // instead of erased, because erasing would shift the positions that markOf holds for
            // other entities; the flagged ones are dropped after the loop.
            if (const auto it = markOf.constFind(r.entityId); it != markOf.constEnd())
                expectedMarks[*it].version = -1;
            markOf.remove(r.entityId);
            if (const auto mark = single.recordChange(r.data, r.entityId, r.entityType, r.operation)) {
                markOf[r.entityId] = expectedMarks.size();
                expectedMarks.append(*mark);
            }
        }
    });
    expectedMarks.removeIf([](const JournalMark& m) { return m.version < 0; });
    EXPECT_EQ(collector(u"batched"_s).recordChanges(batch), expectedMarks);

    const auto journal = [](const QString& userId) {
        return DatabaseService::rawQuery(u"SELECT entity_id, entity_type, operation, version, data, update_time"
                                         u" FROM sync_items WHERE user_id = ? ORDER BY rowid"_s,
                                         {bw::platform::jsonText(userId)});
    };
    const auto want = journal(u"single"_s);
    // Guards against a comparison of two nearly empty journals: 20 of the 100 entities written
    // three times and 10 of the 50 written twice cancel out, so 120 rows should remain.
    EXPECT_GT(want.size(), 64u);
    EXPECT_EQ(journal(u"batched"_s), want);
}

// An entity with more than one journal row has every row written by a batch,
// as a single record does; the entity beside it, with one row, only its own.
TEST_F(ChangeCollectorTest, ABatchWritesEveryRowOfAnEntityThatHasSeveral)
{
    // Written with plain SQL because the collector would merge a second record into the first row.
    // The entity id is the first letter of the row id, so x1 and x2 both belong to x.
    for (const char* id : {"x1", "x2", "y1"})
        DatabaseService::database().execute(
            u"INSERT INTO sync_items (id, user_id, entity_type, entity_id, version, update_time, operation, data)"
            u" VALUES (?, 'u1', 'folder', ?, 1, 1, 'UPDATE', '{}')"_s,
            {id, std::string(id, 1)});
    const QList<JournalMark> marks = collector().recordChanges({
        {data(1), u"x"_s, bw::sync_entity::folder, u"UPDATE"_s},
        {data(2), u"y"_s, bw::sync_entity::folder, u"DELETE"_s},
    });
    // Both rows of x go from version 1 to 2, yet x is reported by one mark.
    EXPECT_EQ(marks, (QList<JournalMark>{{u"x"_s, 2}, {u"y"_s, 2}}));
    const auto journal = DatabaseService::rawQuery(
        u"SELECT entity_id, version, operation, data, update_time FROM sync_items ORDER BY rowid"_s);
    const std::string written = data(1).dump();
    EXPECT_EQ(
        journal,
        (bw::platform::Rows{
            {{"entity_id", "x"}, {"version", 2}, {"operation", "UPDATE"}, {"data", written}, {"update_time", m_now}},
            {{"entity_id", "x"}, {"version", 2}, {"operation", "UPDATE"}, {"data", written}, {"update_time", m_now}},
            {{"entity_id", "y"},
             {"version", 2},
             {"operation", "DELETE"},
             {"data", data(2).dump()},
             {"update_time", m_now}},
        }));
}

TEST_F(ChangeCollectorTest, AFailingBatchLeavesNothing)
{
    ChangeCollector journal = collector();
    journal.recordChange(data(1), u"e0"_s, bw::sync_entity::folder, u"UPDATE"_s);
    // RAISE(ABORT) undoes only the statement that fired the trigger. Taking back e1 and the update
    // of e0, which come earlier in the batch, is up to the transaction around the whole batch.
    DatabaseService::database().execute(
        u"CREATE TRIGGER refuse BEFORE INSERT ON sync_items WHEN NEW.entity_id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    EXPECT_ANY_THROW(journal.recordChanges({{data(1), u"e1"_s, bw::sync_entity::folder, u"CREATE"_s},
                                            {data(2), u"e0"_s, bw::sync_entity::folder, u"UPDATE"_s},
                                            {data(3), u"bad"_s, bw::sync_entity::folder, u"CREATE"_s}}));
    EXPECT_TRUE(rows(u"e1"_s).empty());
    // Version 1 shows that the merge into the row from before the batch was undone, not just the
    // insertions.
    EXPECT_EQ(rows(u"e0"_s)[0]["version"], 1);
}

// A row refused inside a statement of many new rows takes the rows written
// before it, in that statement and in earlier ones, back with the batch.
TEST_F(ChangeCollectorTest, AFailingBatchOfManyNewRowsLeavesNothing)
{
    ChangeCollector journal = collector();
    journal.recordChange(data(1), u"e0"_s, bw::sync_entity::folder, u"UPDATE"_s);
    DatabaseService::database().execute(
        u"CREATE TRIGGER refuse BEFORE INSERT ON sync_items WHEN NEW.entity_id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    QList<ChangeRecord> batch{{data(2), u"e0"_s, bw::sync_entity::folder, u"UPDATE"_s}};
    // The refused row sits at 150 of 200, so many rows come before it and some after. Only e0,
    // pending since before the batch, may be left to count.
    for (int i = 0; i < 200; ++i)
        batch.append({data(i), i == 150 ? u"bad"_s : u"n%1"_s.arg(i), bw::sync_entity::card, u"DELETE"_s});
    EXPECT_ANY_THROW(journal.recordChanges(batch));
    EXPECT_EQ(journal.getPendingCount(), 1);
    EXPECT_EQ(rows(u"e0"_s)[0]["version"], 1);
}

TEST_F(ChangeCollectorTest, EmptyListsDoNotOpenTheDatabase)
{
    ChangeCollector journal = collector();
    // Both calls have to return before they touch DatabaseService, as using it would create the
    // file that the last check looks for.
    EXPECT_TRUE(journal.recordChanges({}).isEmpty());
    journal.markChangesSynced({});
    EXPECT_FALSE(databaseFileExists());
}

TEST_F(ChangeCollectorTest, RowIdsStayDistinctWithinOneMillisecond)
{
    ChangeCollector journal = collector(); // the clock stands still
    QList<ChangeRecord> batch;
    for (int i = 0; i < 500; ++i)
        batch.append({data(i), u"e%1"_s.arg(i), bw::sync_entity::card, u"CREATE"_s});
    journal.recordChanges(batch);
    for (int i = 0; i < 20; ++i)
        journal.recordChange(data(i), u"f%1"_s.arg(i), bw::sync_entity::card, u"CREATE"_s);
    EXPECT_EQ(journal.getPendingCount(), 520);
    const auto ids = DatabaseService::rawQuery(u"SELECT id FROM sync_items ORDER BY rowid"_s);
    QSet<QString> distinct;
    QString previous;
    for (const Json& r : ids) {
        const QString id = QString::fromStdString(r["id"].get<std::string>());
        EXPECT_TRUE(id.startsWith(u"1718000000000_"_s)) << id.toStdString();
        // The batch's ids ascend in insert order.
        if (distinct.size() < 500) {
            // The first comparison holds because a null string sorts before any id. Ordering is
            // asked only of the 500 batch rows; the 20 single records need just be distinct.
            EXPECT_LT(previous, id);
        }
        previous = id;
        distinct.insert(id);
    }
    EXPECT_EQ(distinct.size(), 520);
}

namespace {
// At namespace scope because JournalIdSequence takes plain function pointers, and a lambda that
// captures cannot be converted to one.
qint64 sequenceAt = 0; // the injected sequence's next value
} // namespace

TEST(JournalIdSequenceTest, TheDigitsMoveOnWhereTheSequenceWraps)
{
    struct Case
    {
        qint64 (*micros)();
        qint64 firstSequence;
        std::vector<std::string> ids;
    };
    // An id is the milliseconds passed to next(), three digits from the microsecond clock and six
    // from the sequence. The first clock ends in 567; after 999999 the sequence restarts at 000000
    // and the digits step to 568, so the ids do not repeat although the clock stands still. In the
    // second case 999 steps round to 000.
    const std::vector<Case> cases{
        {[] { return qint64{1'718'000'000'123'567}; },
         999'998,
         {"1718000000000_567_999998", "1718000000000_567_999999", "1718000000000_568_000000",
          "1718000000000_568_000001"}},
        {[] { return qint64{999}; }, 999'999, {"1718000000000_999_999999", "1718000000000_000_000000"}},
    };
    for (const Case& c : cases) {
        sequenceAt = c.firstSequence;
        bw::JournalIdSequence sequence(c.micros, [] { return sequenceAt++ % 1'000'000; });
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < c.ids.size(); ++i)
            ids.push_back(sequence.next(1718000000000));
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(ChangeCollectorTest, ConcurrentWritersOfOneEntityKeepOneRow)
{
    constexpr int perThread = 20;
    // Each thread has a collector of its own, so the two meet only in the database. They share
    // m_now but merely read it.
    const auto write = [this] {
        ChangeCollector journal = collector();
        for (int i = 0; i < perThread; ++i)
            journal.recordChange(data(i), u"e1"_s, bw::sync_entity::task, u"UPDATE"_s);
    };
    std::thread a(write);
    std::thread b(write);
    a.join();
    b.join();
    const auto found = rows(u"e1"_s);
    ASSERT_EQ(found.size(), 1u);
    // Had two writers read the same version and both stored the next one, or had both inserted a
    // row, this would miss 40 or the size check above would fail.
    EXPECT_EQ(found[0]["version"], 2 * perThread);
}
