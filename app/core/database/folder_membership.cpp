#include "app/core/database/folder_membership.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "platform/sqlite/database.h"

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

const QString ancestryByFolderIndexSql =
    u"CREATE INDEX idx_folder_ancestry_folder ON folder_ancestry (folder_id)"_s;

// The elements of an ancestors text; text that is no JSON array has none (the
// row reader refuses it, and a trigger must never make a write fail).
QString elementsOf(const QString& ancestors)
{
    return u"json_each(CASE WHEN json_valid(%1) THEN CASE WHEN json_type(%1) = 'array' THEN %1 END END)"_s.arg(
        ancestors);
}

// Only rows of the two kinds the browser counts are counted.
const QString countedKinds = u"type IN (0, 1)"_s;

// Row `r` (OLD inside a trigger) leaves the counts of the folders it was below.
// IN takes each element once, as the entries do.
QString uncount(const QString& r)
{
    return uR"(UPDATE folder_live_counts SET amount = amount - 1
  WHERE %1.delete_time IS NULL AND user_id = %1.user_id AND type = %1.type
    AND ancestor_id IN (SELECT CAST(value AS TEXT) FROM %2 WHERE value IS NOT NULL);
DELETE FROM folder_ancestry WHERE folder_id = %1.id;
)"_s.arg(r, elementsOf(r + u".ancestors"_s));
}

// A replacing insert removes the old row without a delete trigger, so the
// insert first takes out whatever entries its id still has.
const QString uncountReplaced = uR"(UPDATE folder_live_counts SET amount = amount - 1 WHERE (user_id, ancestor_id, type) IN
  (SELECT user_id, ancestor_id, type FROM folder_ancestry WHERE folder_id = NEW.id AND is_live = 1 AND type IN (0, 1));
DELETE FROM folder_ancestry WHERE folder_id = NEW.id;
)"_s;

// Adds the entries of the NEW row; counts follow the entries, so an element
// written twice counts once.
const QString countNew = uR"(INSERT OR IGNORE INTO folder_ancestry (ancestor_id, user_id, is_live, folder_id, type)
  SELECT CAST(value AS TEXT), NEW.user_id, NEW.delete_time IS NULL, NEW.id, NEW.type FROM %1
  WHERE value IS NOT NULL;
INSERT INTO folder_live_counts (user_id, ancestor_id, type, amount)
  SELECT user_id, ancestor_id, type, 1 FROM folder_ancestry WHERE folder_id = NEW.id AND is_live = 1 AND type IN (0, 1)
  ON CONFLICT (user_id, ancestor_id, type) DO UPDATE SET amount = amount + 1;
)"_s.arg(elementsOf(u"NEW.ancestors"_s));

struct Trigger
{
    QString name;
    QString sql;
};

QList<Trigger> triggers()
{
    return {
        {u"folders_membership_insert"_s,
         u"CREATE TRIGGER folders_membership_insert AFTER INSERT ON folders BEGIN\n"_s + uncountReplaced + countNew
             + u"END"_s},
        // Only a change of identity, owner, kind, liveness or ancestors moves entries.
        {u"folders_membership_update"_s,
         u"CREATE TRIGGER folders_membership_update AFTER UPDATE OF id, user_id, type, delete_time, ancestors"
         u" ON folders\n WHEN OLD.id IS NOT NEW.id OR OLD.user_id IS NOT NEW.user_id OR OLD.type IS NOT NEW.type"
         u" OR (OLD.delete_time IS NULL) <> (NEW.delete_time IS NULL) OR OLD.ancestors IS NOT NEW.ancestors\n"
         u"BEGIN\n"_s
             + uncount(u"OLD"_s) + countNew + u"END"_s},
        {u"folders_membership_delete"_s,
         u"CREATE TRIGGER folders_membership_delete AFTER DELETE ON folders BEGIN\n"_s + uncount(u"OLD"_s)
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
        {u"index"_s, u"idx_folder_ancestry_folder"_s, ancestryByFolderIndexSql},
    };
    for (const Trigger& t : triggers())
        objects.append({u"trigger"_s, t.name, t.sql});
    return objects;
}

bool isCurrent(platform::Transaction& txn, const QList<SchemaObject>& objects)
{
    for (const SchemaObject& o : objects) {
        const platform::Rows rows = txn.rawQuery(u"SELECT sql FROM sqlite_master WHERE type = ? AND name = ?"_s,
                                                 {o.type.toStdString(), o.name.toStdString()});
        if (rows.empty() || !rows.front()["sql"].is_string()
            || QString::fromStdString(rows.front()["sql"].get<std::string>()) != o.sql)
            return false;
    }
    return true;
}

} // namespace

void createFolderMembership(platform::Database& db)
{
    const QList<SchemaObject> objects = expectedObjects();
    db.transaction([&](platform::Transaction& txn) {
        if (isCurrent(txn, objects))
            return;
        // Missing or written by another build: rebuild everything from folders.
        for (const Trigger& t : triggers())
            txn.execute(u"DROP TRIGGER IF EXISTS "_s + t.name);
        txn.execute(u"DROP TABLE IF EXISTS "_s + QString::fromLatin1(folderAncestryTable));
        txn.execute(u"DROP TABLE IF EXISTS "_s + QString::fromLatin1(folderLiveCountsTable));
        txn.execute(ancestryTableSql);
        txn.execute(countsTableSql);
        txn.execute(ancestryByFolderIndexSql);
        txn.execute(u"INSERT OR IGNORE INTO folder_ancestry (ancestor_id, user_id, is_live, folder_id, type)"
                    u" SELECT CAST(j.value AS TEXT), f.user_id, f.delete_time IS NULL, f.id, f.type FROM folders f, "_s
                    + elementsOf(u"f.ancestors"_s) + u" AS j WHERE j.value IS NOT NULL"_s);
        txn.execute(u"INSERT INTO folder_live_counts (user_id, ancestor_id, type, amount)"
                    u" SELECT user_id, ancestor_id, type, COUNT(*) FROM folder_ancestry WHERE is_live = 1 AND "_s
                    + countedKinds + u" GROUP BY user_id, ancestor_id, type"_s);
        for (const Trigger& t : triggers())
            txn.execute(t.sql);
    }, platform::TransactionBehavior::immediate);
}

} // namespace bw
