/*
 * Checks how DatabaseService::migrateGuestData hands a guest's rows to an account. The fixture
 * opens a fresh database through the service, and small helpers insert folders, plans and settings
 * in which the guest id appears as owner and often inside other ids. Each test seeds rows, runs
 * the migration and reads the tables back over the same connection. They cover the plain move,
 * clashes with rows the account already has, and calls that must leave everything as it was.
 */
#include "app/core/database/guest_data_migration.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "platform/sqlite/sqlite_exception.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

class GuestDataMigrationTest : public test::LocalDatabaseTest
{
protected:
    // The base set-up comes first, because database() opens the file at its first call. The
    // service owns the object; m_db only points to it.
    void SetUp() override
    {
        test::LocalDatabaseTest::SetUp();
        m_db = &DatabaseService::database();
    }

    // Without the last two arguments both columns are NULL, which makes a top-level folder.
    // Ancestors is passed as the text of a JSON array, just as the column stores it.
    void folder(const char* id, const char* userId, const char* name, const Json& parentId = nullptr,
                const Json& ancestors = nullptr)
    {
        m_db->insert(QStringLiteral("folders"),
                     Json{{"id", id},
                          {"user_id", userId},
                          {"folder_name", name},
                          {"parent_id", parentId},
                          {"ancestors", ancestors},
                          {"create_time", 1},
                          {"update_time", 1}});
    }
    void setting(const std::string& key, const char* value)
    {
        // The id repeats the key, so a migrated setting has to change in both columns.
        m_db->insert(QStringLiteral("settings"), Json{{"id", key}, {"key", key}, {"value", value}});
    }
    void plan(const char* id, const char* userId, const char* name)
    {
        m_db->insert(QStringLiteral("plans"),
                     Json{{"id", id},
                          {"user_id", userId},
                          {"plan_name", name},
                          {"stages", "[]"},
                          {"create_time", 1},
                          {"update_time", 1}});
    }
    // Expects exactly one row, so a query without WHERE also proves that no second row is left.
    // With no rows it records the failure and returns a JSON null, which lets the test go on to a
    // mismatch instead of reading past the end.
    Json one(const QString& sql, const platform::SqlArgs& args = {})
    {
        const auto rows = m_db->rawQuery(sql, args);
        EXPECT_EQ(rows.size(), 1u) << sql.toStdString();
        return rows.empty() ? Json() : rows.front();
    }
    // Every row of every table, to prove that nothing changed.
    QString dumpAll()
    {
        // Tables come by name and rows by id, so two dumps of the same content are equal as
        // strings. Each line starts with its table's name, so equal rows in different tables stay
        // distinct.
        QString all;
        for (const Json& t :
             m_db->rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
            const QString table = QString::fromStdString(t["name"].get<std::string>());
            // Tables without an id column are the folder membership's, which keep their key order.
            const QString order = m_db->tableColumns(table).contains(QStringLiteral("id"))
                ? QStringLiteral(" ORDER BY id")
                : QString();
            // A table name cannot be bound as a parameter, so it is put into the text; it comes
            // from sqlite_master itself.
            for (const Json& row : m_db->rawQuery(QStringLiteral("SELECT * FROM %1").arg(table) + order))
                all += table + QString::fromStdString(row.dump()) + QLatin1Char('\n');
        }
        return all;
    }

    platform::Database* m_db = nullptr;
};

TEST_F(GuestDataMigrationTest, GuestRowsAndTheIdsThatEmbedTheGuestFollowTheAccount)
{
    auto& db = *m_db;
    // The guest's own user row is not handed over: the last check of this test expects the users
    // table to be empty.
    db.insert(QStringLiteral("users"),
              Json{{"id", "guest_ab"}, {"username", "游客"}, {"create_time", 1}, {"update_time", 1}});
    folder("guest_ab_root", "guest_ab", "根");
    // This id does not contain the guest's, so it must survive, while the owner, the parent and
    // the text in ancestors all change.
    folder("c9f1", "guest_ab", "子", "guest_ab_root", R"(["guest_ab_root"])");
    // Belongs to a third user and must not be touched.
    folder("other_root", "someone", "别人的");
    db.insert(QStringLiteral("note_cards"),
              Json{{"id", "guest_ab_card"},
                   {"user_id", "guest_ab"},
                   {"folder_id", "guest_ab_root"},
                   {"answer", "a"},
                   {"create_time", 1},
                   {"update_time", 1}});
    plan("guest_ab_plan_sm19_default", "guest_ab", "SM-19");
    db.insert(QStringLiteral("user_plan_task"),
              Json{{"id", "guest_ab_task"},
                   {"user_id", "guest_ab"},
                   {"plan_id", "guest_ab_plan_sm19_default"},
                   {"folder_id", "c9f1"},
                   {"create_time", 1},
                   {"update_time", 1}});
    db.insert(QStringLiteral("practice_records"),
              Json{{"id", "pr1"},
                   {"user_id", "guest_ab"},
                   {"practice_code", "x"},
                   {"category", "y"},
                   {"create_time", 1},
                   {"update_time", 1}});
    // The placeholders are id, task_id and plan_id. The first row refers to a task id without the
    // guest's and to no plan, so both must stay, NULL included; the second refers to two ids that
    // have to be rewritten.
    const char* log = "INSERT INTO review_log (id, user_id, task_id, folder_id, plan_id, algorithm_type, grade,"
                      " review_time, create_time, update_time) VALUES (?, 'guest_ab', ?, 'c9f1', ?, 1, 3, 1, 1, 1)";
    db.execute(QString::fromUtf8(log), {"log1", "7d3e", nullptr});
    db.execute(QString::fromUtf8(log), {"log2", "guest_ab_task", "guest_ab_plan_sm19_default"});
    // scope_id names a folder, so it has to follow that folder's new id, or the setting would
    // point at nothing.
    db.execute(QStringLiteral("INSERT INTO scheduler_config (id, user_id, config_type, scope_type, scope_id, weights,"
                              " create_time, update_time) VALUES ('guest_ab_cfg', 'guest_ab', 'fsrs7', 'folder',"
                              " 'guest_ab_root', '[]', 1, 1)"));
    // The folder named here has no row any more, yet its id is rewritten too, from guest_ab_old to
    // u1_old.
    db.execute(QStringLiteral("INSERT INTO hard_delete_records (id, user_id, entity_type, entity_id, hard_delete_time)"
                              " VALUES ('h1', 'guest_ab', 'FOLDER', 'guest_ab_old', 1)"));
    // The guest id also sits inside the JSON text of data, once as part of the folder id and once
    // as the user id.
    db.execute(QStringLiteral("INSERT INTO sync_items (id, user_id, entity_type, entity_id, version, update_time,"
                              " operation, data) VALUES ('s1', 'guest_ab', 'FOLDER', 'guest_ab_root', 1, 1, 'CREATE',"
                              " '{\"id\":\"guest_ab_root\",\"userId\":\"guest_ab\"}')"));
    // The account already has review_stats_u1, the very key the guest's review_stats_guest_ab
    // would turn into, so the account's value stays and the guest's is dropped. The version
    // setting meets no such clash and is renamed with its value 3.
    setting("review_stats_u1", "account");
    setting("review_stats_guest_ab", "guest");
    setting("default_data_version_guest_ab", "3");

    DatabaseService::migrateGuestData(QStringLiteral("guest_ab"), QStringLiteral("u1"));

    // Looked up by name, since the id is what changes: guest_ab_root becomes u1_root.
    EXPECT_EQ(one(QStringLiteral("SELECT id, user_id FROM folders WHERE folder_name = '根'")).dump(),
              R"({"id":"u1_root","user_id":"u1"})");
    // The escaped quotes show that ancestors comes back as plain text holding an array, not as a
    // JSON array.
    EXPECT_EQ(
        one(QStringLiteral("SELECT id, user_id, parent_id, ancestors FROM folders WHERE folder_name = '子'")).dump(),
        R"({"id":"c9f1","user_id":"u1","parent_id":"u1_root","ancestors":"[\"u1_root\"]"})");
    EXPECT_EQ(one(QStringLiteral("SELECT user_id FROM folders WHERE id = 'other_root'"))["user_id"], "someone");
    EXPECT_EQ(one(QStringLiteral("SELECT id, folder_id FROM note_cards")).dump(),
              R"({"id":"u1_card","folder_id":"u1_root"})");
    EXPECT_EQ(one(QStringLiteral("SELECT id, user_id FROM plans")).dump(),
              R"({"id":"u1_plan_sm19_default","user_id":"u1"})");
    EXPECT_EQ(one(QStringLiteral("SELECT id, plan_id, folder_id FROM user_plan_task")).dump(),
              R"({"id":"u1_task","plan_id":"u1_plan_sm19_default","folder_id":"c9f1"})");
    EXPECT_EQ(one(QStringLiteral("SELECT user_id FROM practice_records"))["user_id"], "u1");
    EXPECT_EQ(one(QStringLiteral("SELECT user_id, task_id, plan_id FROM review_log WHERE id = 'log1'")).dump(),
              R"({"user_id":"u1","task_id":"7d3e","plan_id":null})");
    EXPECT_EQ(one(QStringLiteral("SELECT task_id, plan_id FROM review_log WHERE id = 'log2'")).dump(),
              R"({"task_id":"u1_task","plan_id":"u1_plan_sm19_default"})");
    EXPECT_EQ(one(QStringLiteral("SELECT id, user_id, scope_id FROM scheduler_config")).dump(),
              R"({"id":"u1_cfg","user_id":"u1","scope_id":"u1_root"})");
    EXPECT_EQ(one(QStringLiteral("SELECT user_id, entity_id FROM hard_delete_records")).dump(),
              R"({"user_id":"u1","entity_id":"u1_old"})");
    EXPECT_EQ(one(QStringLiteral("SELECT user_id, entity_id, data FROM sync_items")).dump(),
              R"({"user_id":"u1","entity_id":"u1_root","data":"{\"id\":\"u1_root\",\"userId\":\"u1\"}"})");

    EXPECT_EQ(one(QStringLiteral("SELECT value FROM settings WHERE key = 'review_stats_u1'"))["value"], "account");
    EXPECT_EQ(one(QStringLiteral("SELECT id, value FROM settings WHERE key = 'default_data_version_u1'")).dump(),
              R"({"id":"default_data_version_u1","value":"3"})");
    // Matches keys that end in the guest id, so neither the renamed setting nor the dropped one
    // may remain under its old key.
    EXPECT_TRUE(db.rawQuery(QStringLiteral("SELECT key FROM settings WHERE key LIKE '%guest_ab'")).empty());
    EXPECT_TRUE(db.rawQuery(QStringLiteral("SELECT id FROM users")).empty());
}

TEST_F(GuestDataMigrationTest, AnAccountThatWasHereBeforeKeepsItsOwnRows)
{
    auto& db = *m_db;
    folder("u1_root", "u1", "账号的根");
    plan("u1_plan_sm19_default", "u1", "账号的计划");
    // After the change of prefix this folder and the plan below would take the ids u1_root and
    // u1_plan_sm19_default, which the account already uses.
    folder("guest_ab_root", "guest_ab", "游客的根");
    plan("guest_ab_plan_sm19_default", "guest_ab", "游客的计划");
    folder("n1", "guest_ab", "游客的笔记", "guest_ab_root", R"(["guest_ab_root"])");
    const QString profile = QStringLiteral(
        "INSERT INTO scheduler_config (id, user_id, config_type, scope_type, weights, create_time, update_time)"
        " VALUES (?, ?, 'fsrs7', 'global', ?, 1, 1)");
    // These two ids do not clash, but both rows are the global fsrs7 profile, and the account may
    // end up with only one. Its own, with weights [1], has to win.
    db.execute(profile, {"p-account", "u1", "[1]"});
    db.execute(profile, {"p-guest", "guest_ab", "[2]"});

    DatabaseService::migrateGuestData(QStringLiteral("guest_ab"), QStringLiteral("u1"));

    EXPECT_EQ(one(QStringLiteral("SELECT folder_name FROM folders WHERE id = 'u1_root'"))["folder_name"], "账号的根");
    EXPECT_EQ(one(QStringLiteral("SELECT plan_name FROM plans WHERE id = 'u1_plan_sm19_default'"))["plan_name"],
              "账号的计划");
    // The guest's note does move over. Its parent guest_ab_root turns into u1_root, which is now
    // the account's own root, so the note stays attached to an existing folder.
    EXPECT_EQ(one(QStringLiteral("SELECT user_id, parent_id FROM folders WHERE id = 'n1'")).dump(),
              R"({"user_id":"u1","parent_id":"u1_root"})");
    EXPECT_EQ(one(QStringLiteral("SELECT id, weights FROM scheduler_config")).dump(),
              R"({"id":"p-account","weights":"[1]"})");
    EXPECT_TRUE(db.rawQuery(QStringLiteral("SELECT id FROM folders WHERE user_id = 'guest_ab'")).empty());
    // Three folders went in. The guest's root gives way to the account's, which leaves u1_root and
    // n1.
    EXPECT_EQ(db.rawQuery(QStringLiteral("SELECT id FROM folders")).size(), 2u);
}

TEST_F(GuestDataMigrationTest, NothingChangesWithoutTwoDistinctIdsOrWhenAStatementFails)
{
    folder("guest_ab_root", "guest_ab", "根");
    setting("review_stats_guest_ab", "guest");
    const QString before = dumpAll();

    struct Case
    {
        const char* guest;
        const char* real;
    };
    // One id is missing in each of the first two cases, and both are the same in the third. Such a
    // call returns without an exception and changes no row.
    const Case cases[] = {{"", "u1"}, {"guest_ab", ""}, {"guest_ab", "guest_ab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guest) + " -> " + c.real);
        DatabaseService::migrateGuestData(QString::fromUtf8(c.guest), QString::fromUtf8(c.real));
        EXPECT_EQ(dumpAll(), before);
    }

    // A later statement fails: the folders already re-keyed go back as well.
    m_db->execute(QStringLiteral("DROP TABLE practice_records"));
    // Taken after the table is dropped, so it is the baseline for the failing call alone.
    const QString withoutPractice = dumpAll();
    EXPECT_THROW(DatabaseService::migrateGuestData(QStringLiteral("guest_ab"), QStringLiteral("u1")),
                 platform::SqliteException);
    // The dump reads over the service's own connection, where changes not yet rolled back would
    // still show. Equal text means the transaction was undone before the exception reached the
    // caller.
    EXPECT_EQ(dumpAll(), withoutPractice);
}

} // namespace
} // namespace bw
