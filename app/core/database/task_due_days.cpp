/*
 * Keeps the number of live tasks per user and due day, so that a count over a span of days sums a
 * few rows instead of scanning user_plan_task. Triggers adjust the counts on single writes,
 * rewriteTaskRows does so in sets for a bulk write, and createTaskDueDays must have set up table
 * and triggers before either. All of them take the day from taskDueDayOf: with two formulas, a
 * task would be taken off a day it was not added to.
 */
#include "app/core/database/task_due_days.h"

#include <algorithm>
#include <limits>

#include <QList>

#include <nlohmann/json.hpp>

#include "app/core/database/triggers_off.h"
#include "platform/core/time_units.h"
#include "platform/sqlite/database.h"
#include "platform/sqlite/sql_lists.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 lastDueDay = std::numeric_limits<qint64>::max();

// Compared verbatim with the text stored in the file, so even a changed space causes a rebuild.
const QString tableSql = uR"(CREATE TABLE task_due_days (
  user_id TEXT NOT NULL,
  due_day INTEGER NOT NULL,
  task_count INTEGER NOT NULL,
  PRIMARY KEY (user_id, due_day)
) WITHOUT ROWID)"_s;

struct SchemaObject
{
    QString type;
    QString name;
    QString sql;
};

QList<SchemaObject> triggers()
{
    const QString add = uR"(INSERT INTO task_due_days (user_id, due_day, task_count)
 SELECT NEW.user_id, %1, 1 WHERE NEW.delete_time IS NULL
 ON CONFLICT (user_id, due_day) DO UPDATE SET task_count = task_count + 1;)"_s.arg(
        taskDueDayOf(u"NEW.next_review_time"_s));
    // A day that empties keeps its row at zero: the sums need no removal, and a
    // second statement for every deleted task cost more than the row.
    const QString remove = uR"(UPDATE task_due_days SET task_count = task_count - 1
 WHERE OLD.delete_time IS NULL AND user_id = OLD.user_id AND due_day = %1;)"_s.arg(
        taskDueDayOf(u"OLD.next_review_time"_s));
    // IS NOT also compares NULLs: with <>, a due time replacing NULL would go unnoticed. A move
    // from day 100 to 103 takes one off 100 and adds one to 103; a soft deletion only takes one
    // off.
    return {
        {u"trigger"_s, u"task_due_days_insert"_s,
         u"CREATE TRIGGER task_due_days_insert AFTER INSERT ON user_plan_task BEGIN\n"_s + add + u"\nEND"_s},
        {u"trigger"_s, u"task_due_days_delete"_s,
         u"CREATE TRIGGER task_due_days_delete AFTER DELETE ON user_plan_task BEGIN\n"_s + remove + u"\nEND"_s},
        {u"trigger"_s, u"task_due_days_update"_s,
         u"CREATE TRIGGER task_due_days_update AFTER UPDATE OF user_id, next_review_time, delete_time"
         u" ON user_plan_task\n WHEN OLD.user_id IS NOT NEW.user_id OR OLD.next_review_time IS NOT"
         u" NEW.next_review_time\n  OR OLD.delete_time IS NOT NEW.delete_time BEGIN\n"_s
             + remove + u"\n"_s + add + u"\nEND"_s},
    };
}

} // namespace

// Rounds down, where SQLite's division and CAST cut toward zero: -1 first gives 0, is below 0 *
// dayMs, and so becomes day -1. NULL, text and blobs go to lastDueDay. dueTime is pasted into the
// SQL as it is, so it must be a numeric expression or column name without % placeholders.
QString taskDueDayOf(const QString& dueTime)
{
    return uR"(CASE WHEN %1 IS NULL OR typeof(%1) IN ('text', 'blob') THEN %2
 ELSE CAST(%1 / %3 AS INTEGER) - (%1 < CAST(%1 / %3 AS INTEGER) * %3) END)"_s.arg(dueTime)
        .arg(lastDueDay)
        .arg(platform::dayMs);
}

void createTaskDueDays(platform::Database& db)
{
    // INSERT OR REPLACE fires the delete trigger for the row it replaces only with this setting,
    // which belongs to the connection, not the file.
    db.execute(u"PRAGMA recursive_triggers = ON"_s);
    QList<SchemaObject> objects = triggers();
    objects.prepend({u"table"_s, QString::fromLatin1(taskDueDaysTable), tableSql});
    db.transaction(
        [&](platform::Transaction& txn) {
            // One differing object discards the counts too, since writes may have gone by
            // uncounted.
            const bool current = std::all_of(objects.begin(), objects.end(), [&](const SchemaObject& o) {
                return txn.schemaSql(o.type, o.name) == o.sql;
            });
            if (current)
                return;
            // Missing or written by another build: rebuild from the tasks.
            for (const SchemaObject& o : objects)
                if (o.type == u"trigger"_s)
                    txn.execute(u"DROP TRIGGER IF EXISTS "_s + o.name);
            txn.execute(u"DROP TABLE IF EXISTS "_s + QString::fromLatin1(taskDueDaysTable));
            for (const SchemaObject& o : objects)
                txn.execute(o.sql);
            txn.execute(uR"(INSERT INTO task_due_days (user_id, due_day, task_count)
 SELECT user_id, %1 AS day, COUNT(*) FROM user_plan_task WHERE delete_time IS NULL GROUP BY user_id, day)"_s.arg(
                taskDueDayOf(u"next_review_time"_s)));
        },
        platform::TransactionBehavior::immediate);
}

// Takes the rows off their old days, runs write, then adds them to their new days. If write moves
// two of three tasks from day 100 to 107 and soft-deletes the third, 100 loses 3 and 107 gains 2.
// A task that write changes outside ids would leave the counts stale.
void rewriteTaskRows(platform::Transaction& txn, const QStringList& ids,
                     const std::function<void(platform::Transaction&)>& write)
{
    const QString dayTotals = uR"(SELECT user_id, %1 AS day, COUNT(*) AS n FROM user_plan_task
 WHERE id IN (SELECT value FROM json_each(?)) AND delete_time IS NULL GROUP BY user_id, day)"_s.arg(
        taskDueDayOf(u"next_review_time"_s));
    const std::string idsText = platform::jsonTextList(ids);
    // A savepoint of its own: a failing write leaves neither rows nor totals half done.
    txn.database().transaction([&](platform::Transaction& inner) {
        inner.execute(u"UPDATE task_due_days SET task_count = task_count - c.n FROM ("_s + dayTotals
                          + u") AS c WHERE task_due_days.user_id = c.user_id AND task_due_days.due_day = c.day"_s,
                      {idsText});
        {
            const TriggersOff off(inner.database());
            write(inner);
        }
        // WHERE true keeps SQLite from reading the ON of ON CONFLICT as a join condition.
        inner.execute(u"INSERT INTO task_due_days (user_id, due_day, task_count) SELECT user_id, day, n FROM ("_s
                          + dayTotals
                          + u") WHERE true ON CONFLICT (user_id, due_day) DO UPDATE"
                            u" SET task_count = task_count + excluded.task_count"_s,
                      {idsText});
    });
}

} // namespace bw
