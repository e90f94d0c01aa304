#include "app/core/database/migrations.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "app/core/database/schema.h"
#include "platform/sqlite/database.h"

namespace bw {

namespace {

struct NewColumn
{
    const char* table;
    const char* column;
    const char* definition;
};

// A table that an old file lacked is created with its current columns by
// ensureAllTablesExist, so a later step may meet a column that is already there;
// SQLite refuses a duplicate ADD COLUMN and the file would never open again.
void addColumn(platform::SqlExecutor& db, const NewColumn& c)
{
    const QString table = QString::fromUtf8(c.table);
    const QString column = QString::fromUtf8(c.column);
    if (db.tableColumns(table).contains(column))
        return;
    db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, QString::fromUtf8(c.definition)));
}

// Cards of the old single type are retyped by their title.
void retypeCards(platform::SqlExecutor& db)
{
    db.execute(QStringLiteral(
        "UPDATE note_cards SET card_type = 'question' WHERE card_type = 'supplement' AND title LIKE '%问题%'"));
    db.execute(QStringLiteral(
        "UPDATE note_cards SET card_type = 'answer' WHERE card_type = 'supplement' AND title LIKE '%答案%'"));
}

// Difficulty moved from 0..1 to the 1..10 scale of the new scheduler.
void rescaleDifficulty(platform::SqlExecutor& db)
{
    db.execute(QStringLiteral("UPDATE user_plan_task SET difficulty = MIN(10.0, MAX(1.0, difficulty * 9.0 + 1.0))"
                              " WHERE difficulty IS NOT NULL AND difficulty < 1.0"));
}

void fillFastStability(platform::SqlExecutor& db)
{
    db.execute(QStringLiteral("UPDATE user_plan_task SET stability_fast = stability * 0.8"
                              " WHERE stability_fast IS NULL AND stability IS NOT NULL"));
}

// Live tasks without a due time would never show up as due; they become due now
// (system time, not the application clock).
void fillDueTimes(platform::SqlExecutor& db)
{
    db.execute(QStringLiteral("UPDATE user_plan_task SET next_review_time = ?"
                              " WHERE next_review_time IS NULL AND algorithm_type = 1 AND delete_time IS NULL"),
               {QDateTime::currentMSecsSinceEpoch()});
}

} // namespace

void migrateDatabase(platform::SqlExecutor& db, int oldVersion, int /*newVersion*/)
{
    const int v = oldVersion;
    ensureAllTablesExist(db);
    if (v < 2)
        addColumn(db, {"user_plan_task", "consecutive_successes", "INTEGER DEFAULT 0"});
    if (v < 3) {
        addColumn(db, {"note_cards", "card_type", "TEXT NOT NULL DEFAULT 'supplement'"});
        retypeCards(db);
    }
    if (v < 4) {
        for (const char* table : {"folders", "note_cards", "plans", "user_plan_task"})
            addColumn(db, {table, "is_default", "INTEGER NOT NULL DEFAULT 0"});
    }
    if (v < 5)
        addColumn(db, {"note_cards", "is_ai_generated", "INTEGER NOT NULL DEFAULT 0"});
    if (v < 6)
        createPracticeTable(db);
    if (v < 7)
        retypeCards(db);
    if (v < 8)
        retypeCards(db);
    if (v < 9)
        db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_user_plan_task_review_list"
                                  " ON user_plan_task (user_id, delete_time, next_review_time)"));
    if (v < 10) {
        addColumn(db, {"user_plan_task", "algorithm_type", "INTEGER NOT NULL DEFAULT 1"});
        addColumn(db, {"user_plan_task", "stability_fast", "REAL"});
        rescaleDifficulty(db);
        fillFastStability(db);
    }
    if (v < 11) {
        createReviewLogTable(db);
        createSchedulerConfigTable(db);
    }
    if (v < 12)
        addColumn(db, {"plans", "is_selected_default", "INTEGER NOT NULL DEFAULT 0"});
    if (v < 13)
        fillDueTimes(db);
    if (v < 14) {
        addColumn(db, {"folders", "note_type", "TEXT NOT NULL DEFAULT 'qa'"});
        addColumn(db, {"note_cards", "extra", "TEXT"});
    }
}

} // namespace bw
