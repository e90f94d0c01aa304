/*
 * Exercises DatabaseService against real SQLite files: first open, stepwise upgrade, refusal of
 * unusable files, query indexes and a locked file. Most cases first write a file with
 * writeFixture, which builds the current tables and then strips them back to an older version. The
 * first call to DatabaseService::database() then opens and upgrades that file, and the assertions
 * read the result through the returned reference. A fixture therefore has to be finished before
 * the first call into the service. Some tests build a second file, reference.db, directly with the
 * schema functions and compare the upgraded one against it.
 */
#include "app/core/database/database_service.h"

#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/core/database/database_open_exception.h"
#include "app/core/database/query_indexes.h"
#include "app/core/database/schema.h"
#include "app/utils/logging/app_logger.h"
#include "platform/sqlite/database.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// Takes a current file back to what an older build left: the columns, tables and
// index that later upgrade steps add are removed again.
void downgradeSchema(platform::SqlExecutor& db, int version)
{
    // Table and column names cannot be bound as SQL parameters, so they are pasted into the text.
    // SQLite drops one column per ALTER TABLE, hence one statement for each name.
    auto drop = [&](const char* table, std::initializer_list<const char*> columns) {
        for (const char* column : columns)
            db.execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                           .arg(QString::fromUtf8(table), QString::fromUtf8(column)));
    };
    // The steps are undone from the newest to the oldest. For version 9 the checks against 14, 12,
    // 11 and 10 hold, so note_type, extra, is_selected_default, both scheduler tables and
    // stability_fast go, while the check against 9 fails and the review list index stays. Versions
    // 12 and 13 come out with the same columns, as no check lies between them.
    if (version < 14) {
        drop("folders", {"note_type"});
        drop("note_cards", {"extra"});
    }
    if (version < 12)
        drop("plans", {"is_selected_default"});
    if (version < 11)
        db.executeScript(QStringLiteral("DROP TABLE review_log; DROP TABLE scheduler_config;"));
    if (version < 10)
        drop("user_plan_task", {"algorithm_type", "stability_fast"});
    // This goes ahead of the user_plan_task columns further down, because SQLite refuses to drop a
    // column that an index still uses.
    if (version < 9)
        db.execute(QStringLiteral("DROP INDEX idx_user_plan_task_review_list"));
    if (version < 6)
        db.execute(QStringLiteral("DROP TABLE practice_records"));
    if (version < 5)
        drop("note_cards", {"is_ai_generated"});
    if (version < 4) {
        for (const char* table : {"folders", "note_cards", "plans", "user_plan_task"})
            drop(table, {"is_default"});
    }
    if (version < 3)
        drop("note_cards", {"card_type"});
    if (version < 2)
        drop("user_plan_task", {"consecutive_successes"});
    // The stamp marks the file as old. For a number above the current one, such as 20, no check
    // holds and this is the only statement that runs.
    db.setUserVersion(version);
}

class DatabaseServiceTest : public test::LocalDatabaseTest
{
protected:
    // Must name the same file the service opens, or the fixtures would prepare a file nobody
    // reads; the first test checks that the two agree.
    QString dbPath() const { return documentsFile(QStringLiteral("brindlewick.db")); }

    // A file of an older version; `fill` inserts its rows.
    template <typename F>
    void writeFixture(int version, F&& fill)
    {
        // The handle is local, so the fixture's own connection is gone before the service opens
        // the file. The query indexes are not made here, which leaves them to the service.
        auto db = platform::Database::open(dbPath());
        createDatabaseTables(*db, databaseSchemaVersion);
        downgradeSchema(*db, version);
        fill(*db);
    }

    // Gives the raw content for before and after comparisons. A file that cannot be opened yields
    // an empty array.
    QByteArray fileBytes() const
    {
        QFile file(dbPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // ALTER TABLE appends a new column at the end, while a new file has it where the CREATE
    // statement puts it. Sorting makes the comparison ignore that difference.
    static QStringList sortedColumns(platform::SqlExecutor& db, const QString& table)
    {
        QStringList columns = db.tableColumns(table);
        columns.sort();
        return columns;
    }

    // Lists entries such as "table folders" by type and name only. The stored SQL text is left out
    // because an altered table keeps a differently worded statement than one created in a single
    // step.
    static QStringList schemaObjects(platform::SqlExecutor& db)
    {
        QStringList names;
        for (const Json& row :
             db.rawQuery(QStringLiteral("SELECT type || ' ' || name AS o FROM sqlite_master ORDER BY o")))
            names << QString::fromStdString(row["o"].get<std::string>());
        return names;
    }
};

TEST_F(DatabaseServiceTest, NewFileGetsTheCurrentSchemaAndTheVariableLimit)
{
    platform::Database& db = DatabaseService::database();
    EXPECT_EQ(db.path(), dbPath());
    EXPECT_EQ(db.userVersion(), 14);
    // The schema's twelve tables, the three of the folder membership and the
    // due totals per day.
    EXPECT_EQ(db.rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")).size(), 16u);
    // A negative new value makes sqlite3_limit report the current limit without changing it.
    EXPECT_EQ(sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
    // A second call has to hand back the same object, not open the file again.
    EXPECT_EQ(&DatabaseService::database(), &db);
}

TEST_F(DatabaseServiceTest, ForwardingOperationsBindTheirValues)
{
    // The apostrophe would end the string literal early if the value were pasted into the SQL, so
    // the insert works only when values are bound.
    const Json row{{"id", "k1"}, {"key", "k1"}, {"value", "it's"}};
    DatabaseService::insert(QStringLiteral("settings"), row);
    // The result is the number of changed rows, as with deleteRows at the end of this test.
    EXPECT_EQ(
        DatabaseService::update(QStringLiteral("settings"), Json{{"value", "v2"}}, QStringLiteral("key = ?"), {"k1"}),
        1);
    const auto rows = DatabaseService::query(
        QStringLiteral("settings"),
        {.columns = {QStringLiteral("value")}, .where = QStringLiteral("key = ?"), .whereArgs = {"k1"}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["value"], "v2");
    EXPECT_EQ(
        DatabaseService::rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM settings WHERE key = ?"), {"k1"})[0]["n"],
        1);
    EXPECT_EQ(DatabaseService::deleteRows(QStringLiteral("settings"), QStringLiteral("key = ?"), {"k1"}), 1);
}

TEST_F(DatabaseServiceTest, StatementsThroughTheGatewayJoinARunningTransaction)
{
    const Json row{{"id", "a"}, {"key", "a"}, {"value", "1"}};
    // The callback's return value comes back out of transaction(). A count of 1 shows that the row
    // inserted through the service is already visible to the transaction before it commits.
    const int seen = DatabaseService::transaction([&](platform::Transaction& txn) {
        DatabaseService::insert(QStringLiteral("settings"), row); // same thread: joins, no deadlock
        return static_cast<int>(txn.rawQuery(QStringLiteral("SELECT id FROM settings")).size());
    });
    EXPECT_EQ(seen, 1);

    // One change goes through txn and one through the service, then the exception leaves the
    // callback. Both have to be undone: "a" survives the DELETE and "b" is absent. Had the insert
    // run outside the transaction, "b" would still be there.
    EXPECT_THROW(
        DatabaseService::transaction([&](platform::Transaction& txn) {
            txn.execute(QStringLiteral("DELETE FROM settings"));
            DatabaseService::insert(QStringLiteral("settings"), Json{{"id", "b"}, {"key", "b"}, {"value", "2"}});
            throw std::runtime_error("abandon");
        }),
        std::runtime_error);
    const auto rows = DatabaseService::rawQuery(QStringLiteral("SELECT id FROM settings"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], "a");
}

TEST_F(DatabaseServiceTest, ConcurrentFirstCallersShareOneOpen)
{
    writeFixture(1, [](platform::SqlExecutor&) {}); // an upgrade keeps the open busy for a while
    constexpr int callers = 8;
    // Sized up front, so the threads write to separate elements that never move, and no lock is
    // needed. The elements are read only after every thread has been joined.
    std::vector<platform::Database*> seen(callers, nullptr);
    std::latch start(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] {
            // The latch holds each thread until all eight have arrived, so that the first calls
            // overlap as closely as possible.
            start.arrive_and_wait();
            seen[static_cast<std::size_t>(i)] = &DatabaseService::database();
        });
    for (auto& t : threads)
        t.join();
    for (platform::Database* db : seen)
        EXPECT_EQ(db, seen.front());
    EXPECT_EQ(seen.front()->userVersion(), 14);
}

TEST_F(DatabaseServiceTest, UpgradeFromTheFirstVersionEndsWithTheCurrentSchema)
{
    writeFixture(1, [](platform::SqlExecutor& db) {
        db.execute(QStringLiteral("INSERT INTO folders (id, user_id, folder_name, create_time, update_time)"
                                  " VALUES ('f1', 'u1', '英语', 1, 2)"));
        // The titles are the input of this upgrade: version 1 has no card_type column, so the type
        // has to be worked out from the text.
        db.execute(
            QStringLiteral("INSERT INTO note_cards (id, user_id, folder_id, title, answer, create_time, update_time)"
                           " VALUES ('c1', 'u1', 'f1', '问题1', 'a', 1, 2), ('c2', 'u1', 'f1', '参考答案', 'b', 1, 2),"
                           " ('c3', 'u1', 'f1', '问题与答案', 'c', 1, 2), ('c4', 'u1', 'f1', '补充', 'd', 1, 2)"));
    });
    platform::Database& db = DatabaseService::database();

    // A file built directly at the current version is the yardstick. It needs createQueryIndexes
    // too, because the service adds those indexes when it opens a file.
    auto reference = platform::Database::open(documentsFile(QStringLiteral("reference.db")));
    createDatabaseTables(*reference, databaseSchemaVersion);
    createQueryIndexes(*reference);
    EXPECT_EQ(schemaObjects(db), schemaObjects(*reference));
    for (const Json& t : reference->rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        const QString table = QString::fromStdString(t["name"].get<std::string>());
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(sortedColumns(db, table), sortedColumns(*reference, table));
    }

    const auto folder = db.rawQuery(QStringLiteral("SELECT folder_name, note_type, is_default FROM folders"));
    ASSERT_EQ(folder.size(), 1u);
    // ordered_json keeps the keys in the order of the selected columns, so a row can be compared
    // as one string.
    EXPECT_EQ(folder[0].dump(), R"({"folder_name":"英语","note_type":"qa","is_default":0})");

    struct Case
    {
        const char* id;
        const char* cardType;
    };
    // A title with the word for question (问题) gives "question", even when it also holds the word
    // for answer (答案), as c3 does. Only the answer word gives "answer" (c2), and neither gives
    // "supplement" (c4).
    const Case cases[] = {{"c1", "question"}, {"c2", "answer"}, {"c3", "question"}, {"c4", "supplement"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto rows = db.rawQuery(
            QStringLiteral("SELECT card_type, is_ai_generated, extra FROM note_cards WHERE id = ?"), {c.id});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["card_type"], c.cardType);
        EXPECT_EQ(rows[0]["is_ai_generated"], 0);
        EXPECT_TRUE(rows[0]["extra"].is_null());
    }
}

TEST_F(DatabaseServiceTest, UpgradeFromVersionNineFillsTheNewSchedulerState)
{
    writeFixture(9, [](platform::SqlExecutor& db) {
        // The placeholders are id, stability, difficulty, next_review_time and delete_time, in
        // that order.
        const QString task = QStringLiteral(
            "INSERT INTO user_plan_task (id, user_id, plan_id, folder_id, stability, difficulty, next_review_time,"
            " delete_time, create_time, update_time) VALUES (?, 'u1', 'p1', 'f1', ?, ?, ?, ?, 1, 1)");
        db.execute(task, {"t1", 2.0, 0.5, nullptr, nullptr});
        db.execute(task, {"t2", 10.0, 0.05, 1000, nullptr});
        db.execute(task, {"t3", 3.0, 7.0, nullptr, 5000}); // deleted: keeps no due time
    });
    // Reading the clock on both sides of the open brackets the moment of the upgrade, which is the
    // due time expected for a live task that had none.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    platform::Database& db = DatabaseService::database();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const auto rows = db.rawQuery(QStringLiteral(
        "SELECT id, algorithm_type, stability_fast, difficulty, next_review_time FROM user_plan_task ORDER BY id"));
    ASSERT_EQ(rows.size(), 3u);
    for (const Json& r : rows)
        EXPECT_EQ(r["algorithm_type"], 1);
    // The fast stability starts at 0.8 times the old stability: 2.0 gives 1.6, 10.0 gives 8.0 and
    // 3.0 gives 2.4.
    EXPECT_DOUBLE_EQ(rows[0]["stability_fast"].get<double>(), 1.6);
    EXPECT_DOUBLE_EQ(rows[1]["stability_fast"].get<double>(), 8.0);
    EXPECT_DOUBLE_EQ(rows[2]["stability_fast"].get<double>(), 2.4);
    // The two fractions fit 1 + 9 * d: 0.5 becomes 5.5 and 0.05 becomes 1.45. The 7.0 of the third
    // task is kept as it is.
    EXPECT_DOUBLE_EQ(rows[0]["difficulty"].get<double>(), 5.5);
    EXPECT_DOUBLE_EQ(rows[1]["difficulty"].get<double>(), 1.45);
    EXPECT_DOUBLE_EQ(rows[2]["difficulty"].get<double>(), 7.0);
    const qint64 due = rows[0]["next_review_time"].get<qint64>();
    EXPECT_GE(due, before);
    EXPECT_LE(due, after);
    // A due time that is already set is kept, even one long past.
    EXPECT_EQ(rows[1]["next_review_time"], 1000);
    EXPECT_TRUE(rows[2]["next_review_time"].is_null());
}

TEST_F(DatabaseServiceTest, UpgradeSkipsColumnsThatATableCreatedAnewAlreadyHas)
{
    // An old file without the cards table: it is created with today's columns,
    // and the later steps that add card columns must not fail on them.
    writeFixture(3, [](platform::SqlExecutor& db) { db.execute(QStringLiteral("DROP TABLE note_cards")); });
    // SQLite rejects ADD COLUMN for a name the table already has, so a step that did not look
    // first would make this open throw.
    platform::Database& db = DatabaseService::database();
    EXPECT_EQ(db.userVersion(), 14);
    EXPECT_TRUE(db.tableColumns(QStringLiteral("note_cards")).contains(QStringLiteral("extra")));
}

TEST_F(DatabaseServiceTest, FilesItCannotUseAreRefusedAndLeftAsTheyWere)
{
    AppLogger::resetForTesting();
    AppLogger::init();
    struct Case
    {
        const char* name;
        DatabaseOpenFailure failure;
    };
    const Case cases[] = {{"not a database", DatabaseOpenFailure::notADatabase},
                          {"newer schema", DatabaseOpenFailure::newerSchema}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop reuses one path, so the text file of the first case has to go before a fixture
        // can be written there.
        QFile::remove(dbPath());
        if (c.failure == DatabaseOpenFailure::notADatabase) {
            // The file object ends with this block, which flushes and closes it before the bytes
            // are read back below. The text comes to 7000 bytes, well past the 100-byte header of
            // an SQLite file.
            QFile file(dbPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("these are my notes, not a database\n").repeated(200));
        } else {
            writeFixture(20, [](platform::SqlExecutor& db) {
                db.execute(QStringLiteral("CREATE TABLE future (x)"));
                db.setUserVersion(20);
            });
        }
        const QByteArray before = fileBytes();
        // The listing catches a journal, copy or other file left beside the database, which the
        // byte comparison would miss.
        const QStringList filesBefore = QDir(m_documents.path()).entryList(QDir::Files);
        try {
            (void)DatabaseService::database();
            ADD_FAILURE() << "opened";
        } catch (const DatabaseOpenException& e) {
            EXPECT_EQ(e.failure(), c.failure);
            EXPECT_TRUE(e.message().contains(dbPath())) << e.message().toStdString();
            // The message given to the caller must also stand in the log, word for word.
            QFile log(AppLogger::currentLogFilePath());
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(e.message()));
        }
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(QDir(m_documents.path()).entryList(QDir::Files), filesBefore);
    }
    AppLogger::resetForTesting();
}

TEST_F(DatabaseServiceTest, QueryIndexesComeAllOrNoneAndAreCreatedAgainAtTheNextOpen)
{
    // The last index cannot be made (here: its name is taken), as on a disk that fills up half-way.
    writeFixture(14, [](platform::SqlExecutor& db) {
        // Tables and indexes share one set of names in SQLite, so this table makes CREATE INDEX
        // fail for the same name.
        db.execute(QStringLiteral("CREATE TABLE idx_note_cards_user_folder (x)"));
    });
    // Opens its own connection, because the service has none to lend after a failed open. The
    // filter on type keeps the table that occupies the name from counting as the index.
    const auto indexExists = [this](const char* name) {
        auto db = platform::Database::open(dbPath());
        return !db->rawQuery(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"), {name})
                    .empty();
    };
    EXPECT_THROW((void)DatabaseService::database(), DatabaseOpenException);
    // The pending index must not remain after the failure; a half-made set would show here.
    EXPECT_FALSE(indexExists("idx_user_plan_task_pending"));

    // The temporary connection is gone at the end of this statement, before the service tries
    // again. The failed open must not be remembered: the next call starts afresh and succeeds.
    platform::Database::open(dbPath())->execute(QStringLiteral("DROP TABLE idx_note_cards_user_folder"));
    (void)DatabaseService::database();
    EXPECT_TRUE(indexExists("idx_user_plan_task_pending"));
    EXPECT_TRUE(indexExists("idx_note_cards_user_folder"));
}

TEST_F(DatabaseServiceTest, AQueryIndexOfAnotherDefinitionIsMadeAgainInTheOrderOfANewFile)
{
    // An earlier build listed deleted tasks in the pending index too.
    writeFixture(databaseSchemaVersion, [](platform::SqlExecutor& db) {
        db.execute(QStringLiteral("CREATE INDEX idx_user_plan_task_pending ON user_plan_task"
                                  " (user_id, delete_time, (next_review_time IS NULL), next_review_time, id)"));
        // This index is created after the outdated one. Remaking only the outdated one would put
        // it behind this one in rowid order, so the comparison below also covers the order.
        db.execute(
            QStringLiteral("CREATE INDEX idx_user_plan_task_user_folder ON user_plan_task (user_id, folder_id)"));
    });
    // The argument is an SQL expression placed into the SELECT, not a bound value. Ordering by
    // rowid lists the indexes in the order they were created.
    const auto indexes = [](platform::SqlExecutor& db, const char* columns) {
        QStringList out;
        for (const Json& row :
             db.rawQuery(QStringLiteral("SELECT %1 AS o FROM sqlite_master WHERE type = 'index' ORDER BY rowid")
                             .arg(QString::fromLatin1(columns))))
            out << QString::fromStdString(row["o"].get<std::string>());
        return out;
    };
    platform::Database& db = DatabaseService::database();
    auto reference = platform::Database::open(documentsFile(QStringLiteral("reference.db")));
    createDatabaseTables(*reference, databaseSchemaVersion);
    createQueryIndexes(*reference);
    // Indexes that SQLite makes itself for keys have no stored SQL. Without IFNULL the joined text
    // would be NULL, which cannot be read as a string.
    const char* definitions = "name || ' ' || IFNULL(sql, '')";
    EXPECT_EQ(indexes(db, definitions), indexes(*reference, definitions));

    // A current file is left as it is.
    const char* pages = "name || ' ' || rootpage";
    const QStringList before = indexes(db, pages);
    createQueryIndexes(db);
    EXPECT_EQ(indexes(db, pages), before);
}

TEST_F(DatabaseServiceTest, ALockedFileFailsEveryWaitingCallerAndOpensOnceReleased)
{
    writeFixture(13, [](platform::SqlExecutor& db) {
        db.execute(QStringLiteral("INSERT INTO folders (id, user_id, folder_name, create_time, update_time)"
                                  " VALUES ('f1', 'u1', 'n', 1, 1)"));
    });
    const QByteArray before = fileBytes();
    {
        auto other = platform::Database::open(dbPath());
        // Holds the lock for as long as this block runs, so neither caller can get at the file.
        other->execute(QStringLiteral("BEGIN EXCLUSIVE"));
        std::vector<std::thread> callers;
        // The -1 stays in place if a call returns without throwing, so an unexpected success fails
        // the comparison below.
        std::vector<int> failures(2, -1);
        for (std::size_t i = 0; i < failures.size(); ++i)
            callers.emplace_back([&, i] {
                // Caught inside the thread, because an exception that leaves a thread function
                // ends the whole process.
                try {
                    (void)DatabaseService::database();
                } catch (const DatabaseOpenException& e) {
                    failures[i] = static_cast<int>(e.failure());
                }
            });
        for (auto& t : callers)
            t.join();
        for (int f : failures)
            EXPECT_EQ(f, static_cast<int>(DatabaseOpenFailure::locked));
        other->execute(QStringLiteral("ROLLBACK"));
    }
    // Neither failed attempt may have begun the upgrade; the file is still the version 13 one.
    EXPECT_EQ(fileBytes(), before);

    platform::Database& db = DatabaseService::database();
    EXPECT_EQ(db.userVersion(), 14);
    // Shows that the upgrade ran after the earlier failures: the row was written without note_type
    // and now has its default.
    EXPECT_EQ(db.rawQuery(QStringLiteral("SELECT note_type FROM folders WHERE id = 'f1'"))[0]["note_type"], "qa");
}

} // namespace
} // namespace bw
