#include "app/core/database/schema.h"

#include <memory>

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sqlite/database.h"
#include "platform/sqlite/sqlite_exception.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// Throws if the value is not a string, null included, so a column that may be null has to be
// checked before it is passed here.
QString text(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// "name TYPE [NN] [=default] [PK]" per column, in declared order.
QString describeColumns(platform::SqlExecutor& db, const QString& table)
{
    QStringList columns;
    for (const Json& c : db.rawQuery(QStringLiteral("SELECT * FROM pragma_table_info(?)"), {table.toStdString()})) {
        QString line = text(c["name"]) + QLatin1Char(' ') + text(c["type"]);
        // In an ordinary rowid table SQLite does not mark a TEXT primary key as NOT NULL by
        // itself, so "id TEXT NN PK" needs both written in the schema.
        if (c["notnull"] == 1)
            line += QStringLiteral(" NN");
        // The default comes back as SQL text, or null when there is none. Text defaults therefore
        // keep their quotes, as in ='qa', while numbers appear bare, as in =-1.
        if (!c["dflt_value"].is_null())
            line += QStringLiteral(" =") + text(c["dflt_value"]);
        // The value is the column's place in the key, counted from 1, so the second column of a
        // composite key would hold 2 and not be marked.
        if (c["pk"] == 1)
            line += QStringLiteral(" PK");
        columns << line;
    }
    return columns.join(QStringLiteral(", "));
}

// "[UNIQUE ]name(col, col)" per named index, by name.
QString describeIndexes(platform::SqlExecutor& db, const QString& table)
{
    QStringList indexes;
    // Origin 'c' keeps the indexes made by CREATE INDEX and drops those SQLite builds for UNIQUE
    // and PRIMARY KEY constraints. That is why settings is expected to list none, although a
    // repeated key is refused. The column name unique is quoted because it is an SQL keyword.
    const auto list = db.rawQuery(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?)"
                                                 " WHERE origin = 'c' ORDER BY name"),
                                  {table.toStdString()});
    for (const Json& index : list) {
        QStringList columns;
        // Ordered by position in the index, since (user_id, delete_time) and (delete_time,
        // user_id) serve different queries and must not read alike.
        for (const Json& c :
             db.rawQuery(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"), {index["name"]}))
            columns << text(c["name"]);
        // The parentheses matter: + binds tighter than ?:, so without them a unique index would
        // yield the prefix alone, without its name and columns.
        indexes << (index["unique"] == 1 ? QStringLiteral("UNIQUE ") : QString()) + text(index["name"])
                + QLatin1Char('(') + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // A table without named indexes gives an empty string, which the expected values below write
    // as "".
    return indexes.join(QStringLiteral("; "));
}

// Gives each test its own database file with the schema already created, so rows inserted by one
// test are not seen by another.
class DatabaseSchemaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests need not check
        // the database pointer.
        ASSERT_TRUE(m_dir.isValid());
        m_db = platform::Database::open(m_dir.filePath(QStringLiteral("schema.db")));
        createDatabaseTables(*m_db, databaseSchemaVersion);
    }

    // Members are destroyed in reverse order, so the database goes before its folder is removed.
    // Keep the folder declared first.
    QTemporaryDir m_dir;
    std::unique_ptr<platform::Database> m_db;
};

TEST_F(DatabaseSchemaTest, CreatesTheTwelveTablesWithTheirColumnsAndIndexes)
{
    struct Case
    {
        const char* table;
        const char* columns;
        const char* indexes;
    };
    // A changed column, default or index has to be changed here too. Columns stand in declared
    // order and indexes in name order, and the comparison is on the exact text, spaces included.
    const Case cases[] = {
        {"users",
         "id TEXT NN PK, username TEXT NN, phone TEXT, nickname TEXT, avatar TEXT, email TEXT, "
         "create_time INTEGER NN, update_time INTEGER NN",
         ""},
        {"settings", "id TEXT NN PK, key TEXT NN, value TEXT NN", ""},
        {"folders",
         "id TEXT NN PK, user_id TEXT NN, folder_name TEXT NN, parent_id TEXT, ancestors TEXT, describe TEXT, "
         "level INTEGER =1, type INTEGER =0, note_type TEXT NN ='qa', note_amount INTEGER =0, "
         "child_folder_amount INTEGER =0, version INTEGER =1, is_default INTEGER NN =0, create_time INTEGER NN, "
         "update_time INTEGER NN, delete_time INTEGER",
         "idx_folders_user_id(user_id)"},
        {"plans",
         "id TEXT NN PK, user_id TEXT NN, plan_name TEXT NN, stages TEXT NN, plan_type TEXT ='ebbinghaus', "
         "target_r REAL =0.9, version INTEGER =1, is_default INTEGER NN =0, is_selected_default INTEGER NN =0, "
         "create_time INTEGER NN, update_time INTEGER NN, delete_time INTEGER",
         "idx_plans_user_id(user_id)"},
        {"user_plan_task",
         "id TEXT NN PK, user_id TEXT NN, plan_id TEXT NN, folder_id TEXT NN, current_stage INTEGER NN =0, "
         "last_review_time INTEGER, next_review_time INTEGER, stability REAL =1.0, difficulty REAL =5.0, "
         "review_count INTEGER =0, lapse_count INTEGER =0, last_grade INTEGER =-1, "
         "consecutive_successes INTEGER =0, version INTEGER =1, is_default INTEGER NN =0, "
         "algorithm_type INTEGER =1, stability_fast REAL, create_time INTEGER NN, update_time INTEGER NN, "
         "delete_time INTEGER",
         "idx_user_plan_task_review_list(user_id, delete_time, next_review_time); "
         "idx_user_plan_task_user_id(user_id)"},
        {"sync_items",
         "id TEXT NN PK, user_id TEXT NN, entity_type TEXT NN, entity_id TEXT NN, version INTEGER NN, "
         "update_time INTEGER NN, operation TEXT NN, data TEXT NN",
         "idx_sync_items_entity_id(entity_id); idx_sync_items_entity_type(entity_type)"},
        {"app_config", "id TEXT NN PK, key TEXT NN, value TEXT NN", ""},
        {"note_cards",
         "id TEXT NN PK, user_id TEXT NN, folder_id TEXT NN, card_type TEXT NN ='supplement', title TEXT, "
         "answer TEXT NN, extra TEXT, version INTEGER =1, is_default INTEGER NN =0, is_ai_generated INTEGER NN =0, "
         "create_time INTEGER NN, update_time INTEGER NN, delete_time INTEGER",
         "idx_note_cards_user_id(user_id)"},
        {"hard_delete_records",
         "id TEXT NN PK, user_id TEXT NN, entity_type TEXT NN, entity_id TEXT NN, hard_delete_time INTEGER NN, "
         "synced INTEGER =0",
         "idx_hard_delete_entity(entity_type, entity_id); idx_hard_delete_synced(synced); "
         "idx_hard_delete_user_id(user_id)"},
        {"practice_records",
         "id TEXT NN PK, user_id TEXT NN, practice_code TEXT NN, category TEXT NN, duration_ms INTEGER, "
         "score INTEGER, metrics TEXT, server_id TEXT, create_time INTEGER NN, update_time INTEGER NN, "
         "delete_time INTEGER",
         "idx_practice_records_code(user_id, practice_code); idx_practice_records_user(user_id)"},
        {"review_log",
         "id TEXT NN PK, user_id TEXT NN, task_id TEXT NN, folder_id TEXT NN, plan_id TEXT, "
         "algorithm_type INTEGER NN, grade INTEGER NN, rating INTEGER, delta_t REAL, review_time INTEGER NN, "
         "next_review_time INTEGER, create_time INTEGER NN, update_time INTEGER NN, delete_time INTEGER",
         "idx_review_log_train(user_id, task_id, review_time); idx_review_log_user_time(user_id, review_time)"},
        {"scheduler_config",
         "id TEXT NN PK, user_id TEXT NN, config_type TEXT NN, scope_type TEXT NN, scope_id TEXT NN ='', "
         "weights TEXT NN, review_count INTEGER NN =0, converged INTEGER NN =0, trainer_version TEXT, "
         "version INTEGER =1, create_time INTEGER NN, update_time INTEGER NN, delete_time INTEGER",
         "UNIQUE idx_scheduler_config_scope(user_id, config_type, scope_type, scope_id); "
         "idx_scheduler_config_user(user_id, delete_time)"},
    };
    for (const Case& c : cases) {
        // Names the table in a failure, as the compared strings do not contain it.
        SCOPED_TRACE(c.table);
        EXPECT_EQ(describeColumns(*m_db, QString::fromUtf8(c.table)), QString::fromUtf8(c.columns));
        EXPECT_EQ(describeIndexes(*m_db, QString::fromUtf8(c.table)), QString::fromUtf8(c.indexes));
    }
    // The loop above cannot notice a table it does not list; this count does. It takes in every
    // table in the file, including any that SQLite creates for itself, such as the one behind
    // AUTOINCREMENT.
    const auto tables = m_db->rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    EXPECT_EQ(tables.size(), 12u);
}

TEST_F(DatabaseSchemaTest, CreatingAgainChangesNothing)
{
    // Holds the SQL text of each object, so a table dropped and created again in another form
    // would show. Sorting by name keeps the two dumps comparable.
    const QString dump = QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    const auto before = m_db->rawQuery(dump);
    // SetUp has already created everything, so both calls meet existing tables and must neither
    // throw nor alter them.
    createDatabaseTables(*m_db, databaseSchemaVersion);
    ensureAllTablesExist(*m_db);
    EXPECT_EQ(m_db->rawQuery(dump), before);
}

TEST_F(DatabaseSchemaTest, KeysAreEnforcedButForeignKeysAreNot)
{
    auto& db = *m_db;
    // A card under a folder that does not exist, and a folder whose parent does not exist.
    db.execute(QStringLiteral("INSERT INTO folders (id, user_id, folder_name, parent_id, create_time, update_time)"
                              " VALUES ('f1', 'u1', 'n', 'missing', 1, 1)"));
    // Card c1 points to the folder just added and c2 to none that exists; both must go in.
    db.execute(QStringLiteral("INSERT INTO note_cards (id, user_id, folder_id, answer, create_time, update_time)"
                              " VALUES ('c1', 'u1', 'f1', 'a', 1, 1), ('c2', 'u1', 'nowhere', 'a', 1, 1)"));
    // Removes the folder c1 still points to. The delete must not be refused, and it must not take
    // the card along, so two cards remain.
    db.execute(QStringLiteral("DELETE FROM folders WHERE id = 'f1'"));
    EXPECT_EQ(db.rawQuery(QStringLiteral("SELECT id FROM note_cards")).size(), 2u);

    // Leaves out scope_id, which then takes its default ''. The id is the one bound value, so two
    // runs differ in nothing else.
    const QString profile = QStringLiteral(
        "INSERT INTO scheduler_config (id, user_id, config_type, scope_type, weights, create_time, update_time)"
        " VALUES (?, 'u1', 'fsrs7', 'global', '[]', 1, 1)");
    db.execute(profile, {"p1"});
    // The unique index covers user_id, config_type, scope_type and scope_id, and '' equals ''.
    // With NULL as the default the second row would be accepted, because SQLite treats NULLs in a
    // unique index as distinct.
    EXPECT_THROW(db.execute(profile, {"p2"}), platform::SqliteException); // same scope, '' id included

    db.execute(QStringLiteral("INSERT INTO settings (id, key, value) VALUES ('a', 'k', 'v')"));
    // The id and the value differ from the first row, so the repeated key 'k' is what gets
    // refused.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO settings (id, key, value) VALUES ('b', 'k', 'w')")),
                 platform::SqliteException);
}

} // namespace
} // namespace bw
