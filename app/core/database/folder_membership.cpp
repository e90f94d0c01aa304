#include "app/core/database/folder_membership.h"

#include <map>

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/core/database/triggers_off.h"
#include "platform/sqlite/database.h"
#include "platform/sqlite/sqlite_exception.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QString ancestryTableSql = uR"(CREATE TABLE folder_ancestry (
  ancestor_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  is_live INTEGER NOT NULL,
  folder_id TEXT NOT NULL,
  type INTEGER,
  PRIMARY KEY (ancestor_id, user_id, is_live, folder_id)
) WITHOUT ROWID)"_s;

const QString countsTableSql = uR"(CREATE TABLE folder_live_counts (
  user_id TEXT NOT NULL,
  ancestor_id TEXT NOT NULL,
  type INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  PRIMARY KEY (user_id, ancestor_id, type)
) WITHOUT ROWID)"_s;

// A row here holds the update trigger back. The bulk writes below switch the
// connection's triggers off instead, which costs them nothing per row.
const QString pausedTableSql = u"CREATE TABLE folder_membership_paused (paused INTEGER PRIMARY KEY)"_s;

// Covers the liveness and kind the counts of a batch read.
const QString ancestryByFolderIndexSql =
    u"CREATE INDEX idx_folder_ancestry_folder ON folder_ancestry (folder_id, is_live, type)"_s;

// The elements of an ancestors text; text that is no JSON array has none (the
// row reader refuses it, and a trigger must never make a write fail).
QString elementsOf(const QString& ancestors)
{
    return u"json_each(CASE WHEN json_valid(%1) THEN CASE WHEN json_type(%1) = 'array' THEN %1 END END)"_s.arg(
        ancestors);
}

// Only rows of the two kinds the browser counts are counted.
const QString countedKinds = u"type IN (0, 1)"_s;

// Row `id`'s entries leave the counts of the folders they name, and go. The
// trigger statements look up nothing with IN: SQLite builds a temporary table
// for an IN, again for every row a trigger fires for. Every entry has its
// count row, so the upsert only ever takes one off.
QString uncountEntriesOf(const QString& id)
{
    return uR"(INSERT INTO folder_live_counts (user_id, ancestor_id, type, amount)
  SELECT user_id, ancestor_id, type, 0 FROM folder_ancestry WHERE folder_id = %1 AND is_live = 1 AND +%2
  ON CONFLICT (user_id, ancestor_id, type) DO UPDATE SET amount = amount - 1;
DELETE FROM folder_ancestry WHERE folder_id = %1;
)"_s.arg(id, countedKinds);
}

// Adds the entries of the NEW row if it is live; counts follow the entries, so
// an element written twice counts once.
const QString countNew = uR"(INSERT OR IGNORE INTO folder_ancestry (ancestor_id, user_id, is_live, folder_id, type)
  SELECT CAST(value AS TEXT), NEW.user_id, 1, NEW.id, NEW.type FROM %1
  WHERE NEW.delete_time IS NULL AND value IS NOT NULL;
INSERT INTO folder_live_counts (user_id, ancestor_id, type, amount)
  SELECT user_id, ancestor_id, type, 1 FROM folder_ancestry WHERE folder_id = NEW.id AND is_live = 1 AND +%2
  ON CONFLICT (user_id, ancestor_id, type) DO UPDATE SET amount = amount + 1;
)"_s.arg(elementsOf(u"NEW.ancestors"_s), countedKinds);

struct Trigger
{
    QString name;
    QString sql;
};

QList<Trigger> triggers()
{
    return {
        {u"folders_membership_insert"_s,
         // A replacing insert removes the old row without a delete trigger, so the
         // insert first takes out whatever entries its id still has.
         u"CREATE TRIGGER folders_membership_insert AFTER INSERT ON folders BEGIN\n"_s + uncountEntriesOf(u"NEW.id"_s)
             + countNew + u"END"_s},
        // Only a change of identity, owner, kind, liveness or ancestors moves entries.
        {u"folders_membership_update"_s,
         u"CREATE TRIGGER folders_membership_update AFTER UPDATE OF id, user_id, type, delete_time, ancestors"
         u" ON folders\n WHEN (OLD.id IS NOT NEW.id OR OLD.user_id IS NOT NEW.user_id OR OLD.type IS NOT NEW.type"
         u" OR (OLD.delete_time IS NULL) <> (NEW.delete_time IS NULL) OR OLD.ancestors IS NOT NEW.ancestors)\n"
         u" AND NOT EXISTS (SELECT 1 FROM folder_membership_paused)\nBEGIN\n"_s
             + uncountEntriesOf(u"OLD.id"_s) + countNew + u"END"_s},
        {u"folders_membership_delete"_s,
         u"CREATE TRIGGER folders_membership_delete AFTER DELETE ON folders BEGIN\n"_s + uncountEntriesOf(u"OLD.id"_s)
             + u"END"_s},
    };
}

struct SchemaObject
{
    QString type;
    QString name;
    QString sql;
};

QList<SchemaObject> expectedObjects()
{
    QList<SchemaObject> objects{
        {u"table"_s, QString::fromLatin1(folderAncestryTable), ancestryTableSql},
        {u"table"_s, QString::fromLatin1(folderLiveCountsTable), countsTableSql},
        {u"table"_s, u"folder_membership_paused"_s, pausedTableSql},
        {u"index"_s, u"idx_folder_ancestry_folder"_s, ancestryByFolderIndexSql},
    };
    for (const Trigger& t : triggers())
        objects.append({u"trigger"_s, t.name, t.sql});
    return objects;
}

// The entries of the live folders rows that `source` (a FROM clause naming them f) yields.
QString addEntriesOf(const QString& source)
{
    return u"INSERT OR IGNORE INTO folder_ancestry (ancestor_id, user_id, is_live, folder_id, type)"
           u" SELECT CAST(j.value AS TEXT), f.user_id, 1, f.id, f.type FROM "_s
        + source + u", "_s + elementsOf(u"f.ancestors"_s)
        + u" AS j WHERE f.delete_time IS NULL AND j.value IS NOT NULL"_s;
}

// The live entries of the rows whose ids `rows` (a FROM item) gives as `id`,
// per counted folder and kind. CROSS JOIN keeps those ids as the outer loop:
// the planner, without statistics for them, would scan every entry instead.
// Grouped by folder first, the sort tells entries apart by their first column:
// the user is mostly the same. The kind is tested on the entries found, not
// sought: one look into the index per id instead of one per kind.
QString entryCounts(const QString& rows, const QString& id)
{
    return u"SELECT a.user_id, a.ancestor_id, a.type, COUNT(*) AS n FROM "_s + rows
        + u" CROSS JOIN folder_ancestry a ON a.folder_id = "_s + id + u" WHERE a.is_live = 1 AND +a."_s + countedKinds
        + u" GROUP BY a.ancestor_id, a.user_id, a.type"_s;
}

// Takes counts (as entryCounts gives them) off the stored ones.
QString uncountEntries(const QString& counts)
{
    return u"UPDATE folder_live_counts AS c SET amount = c.amount - counted.n FROM ("_s + counts
        + u") AS counted WHERE c.user_id = counted.user_id AND c.ancestor_id = counted.ancestor_id"
          u" AND c.type = counted.type"_s;
}

const QString batchCounts = entryCounts(u"temp.folder_membership_batch b"_s, u"b.id"_s);

const QString batchRows = u"temp.folder_membership_batch b CROSS JOIN folders f ON f.id = b.id"_s;

bool isCurrent(platform::Transaction& txn, const QList<SchemaObject>& objects)
{
    for (const SchemaObject& o : objects)
        if (txn.schemaSql(o.type, o.name) != o.sql)
            return false;
    return true;
}

} // namespace

void createFolderMembership(platform::Database& db)
{
    const QList<SchemaObject> objects = expectedObjects();
    db.transaction(
        [&](platform::Transaction& txn) {
            if (isCurrent(txn, objects))
                return;
            // Missing or written by another build: rebuild everything from folders.
            for (const Trigger& t : triggers())
                txn.execute(u"DROP TRIGGER IF EXISTS "_s + t.name);
            txn.execute(u"DROP TABLE IF EXISTS "_s + QString::fromLatin1(folderAncestryTable));
            txn.execute(u"DROP TABLE IF EXISTS "_s + QString::fromLatin1(folderLiveCountsTable));
            txn.execute(u"DROP TABLE IF EXISTS folder_membership_paused"_s);
            txn.execute(ancestryTableSql);
            txn.execute(countsTableSql);
            txn.execute(pausedTableSql);
            txn.execute(ancestryByFolderIndexSql);
            txn.execute(addEntriesOf(u"folders f"_s));
            txn.execute(u"INSERT INTO folder_live_counts (user_id, ancestor_id, type, amount)"
                        u" SELECT user_id, ancestor_id, type, COUNT(*) FROM folder_ancestry WHERE is_live = 1 AND "_s
                        + countedKinds + u" GROUP BY ancestor_id, user_id, type"_s);
            for (const Trigger& t : triggers())
                txn.execute(t.sql);
        },
        platform::TransactionBehavior::immediate);
}

namespace {

// Every entry of a shift's rows for the removed elements goes, one for each
// added element comes, and the counts of those folders follow.
void applyShift(platform::Transaction& txn, const nlohmann::ordered_json& user, const AncestryShift& shift)
{
    // Flat id lists, one per kind: reading pairs back out of nested JSON cost
    // more than the entries they wrote.
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    std::map<qint64, nlohmann::ordered_json> idsByType;
    for (const auto& [id, type] : shift.rows) {
        ids.push_back(id.toStdString());
        idsByType.try_emplace(type, nlohmann::ordered_json::array()).first->second.push_back(id.toStdString());
    }
    const std::string removed = platform::jsonTextList(shift.removed);
    const std::string added = platform::jsonTextList(shift.added);
    if (!shift.removed.isEmpty())
        txn.execute(u"DELETE FROM folder_ancestry WHERE ancestor_id IN (SELECT value FROM json_each(?))"
                    u" AND user_id = ? AND is_live = 1 AND folder_id IN (SELECT value FROM json_each(?))"_s,
                    {removed, user, ids.dump()});
    if (!shift.added.isEmpty())
        for (const auto& [type, kindIds] : idsByType)
            txn.execute(u"INSERT INTO folder_ancestry (ancestor_id, user_id, is_live, folder_id, type)"
                        u" SELECT json_each.value, ?, 1, j.value, ? FROM json_each(?) CROSS JOIN json_each(?) AS j"_s,
                        {user, type, added, kindIds.dump()});
    for (const auto& [type, kindIds] : idsByType) {
        if (type != 0 && type != 1) // the counted kinds
            continue;
        const auto counted = static_cast<qint64>(kindIds.size());
        if (!shift.removed.isEmpty())
            txn.execute(u"UPDATE folder_live_counts SET amount = amount - ? WHERE user_id = ? AND type = ?"
                        u" AND ancestor_id IN (SELECT value FROM json_each(?))"_s,
                        {counted, user, type, removed});
        if (!shift.added.isEmpty())
            txn.execute(u"INSERT INTO folder_live_counts (user_id, ancestor_id, type, amount)"
                        u" SELECT ?, value, ?, ? FROM json_each(?) WHERE true"
                        u" ON CONFLICT (user_id, ancestor_id, type) DO UPDATE SET amount = amount + excluded.amount"_s,
                        {user, type, counted, added});
    }
}

} // namespace

void softDeleteFolderRows(platform::Transaction& txn, const std::function<QStringList(platform::Transaction&)>& write)
{
    txn.database().checkpointAfterCommit();
    txn.database().transaction([&](platform::Transaction& inner) {
        const QStringList ids = [&] {
            const TriggersOff off(inner.database());
            return write(inner);
        }();
        if (ids.isEmpty())
            return;
        // Those rows' entries leave the counts and go, with no ancestors parsed
        // again and no second look at the rows.
        const std::string idsText = platform::jsonTextList(ids);
        inner.execute(uncountEntries(entryCounts(u"json_each(?) AS j"_s, u"j.value"_s)), {idsText});
        inner.execute(u"DELETE FROM folder_ancestry WHERE folder_id IN (SELECT value FROM json_each(?))"_s, {idsText});
    });
}

void rewriteFolderRows(platform::Transaction& txn, const QStringList& ids, const QString& userId,
                       const QList<AncestryShift>& shifts, const std::function<void(platform::Transaction&)>& write)
{
    if (ids.isEmpty() && shifts.isEmpty()) {
        write(txn); // no folders row of its changes: the triggers may stay
        return;
    }
    txn.database().checkpointAfterCommit();
    // A savepoint of its own: a failing write leaves neither rows nor entries half done.
    txn.database().transaction([&](platform::Transaction& inner) {
        inner.execute(u"CREATE TEMP TABLE IF NOT EXISTS folder_membership_batch (id TEXT PRIMARY KEY)"_s);
        inner.execute(u"DELETE FROM temp.folder_membership_batch"_s);
        inner.execute(u"INSERT OR IGNORE INTO temp.folder_membership_batch SELECT value FROM json_each(?)"_s,
                      {platform::jsonTextList(ids)});
        inner.execute(uncountEntries(batchCounts));
        inner.execute(
            u"DELETE FROM folder_ancestry WHERE folder_id IN (SELECT id FROM temp.folder_membership_batch)"_s);
        {
            const TriggersOff off(inner.database());
            write(inner);
        }
        inner.execute(addEntriesOf(batchRows));
        inner.execute(
            u"INSERT INTO folder_live_counts (user_id, ancestor_id, type, amount) SELECT user_id, ancestor_id,"
            u" type, n FROM ("_s
            + batchCounts
            + u") WHERE true"
              u" ON CONFLICT (user_id, ancestor_id, type) DO UPDATE SET amount = amount + excluded.amount"_s);
        inner.execute(u"DELETE FROM temp.folder_membership_batch"_s);
        const nlohmann::ordered_json user = userId.toStdString();
        for (const AncestryShift& shift : shifts)
            if (!shift.rows.isEmpty())
                applyShift(inner, user, shift);
    });
}

} // namespace bw
