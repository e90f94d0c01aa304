/*
 * Runs the SQLite wrapper against real files in temporary directories. The fixture tests share one
 * small table and cover binding, reading rows, reuse of compiled statements and transactions; the
 * later tests open their own files to check failure messages, schema versions and the write-ahead
 * log. Statements run through the database or through the Transaction handed to a callback, and
 * both reach the same connection. A callback that returns commits, one that throws rolls back and
 * passes its exception on, so many tests throw on purpose and then read what is left.
 */
#include "platform/sqlite/database.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sqlite/sqlite_exception.h"
#include "tests/support/qt_printers.h"
#include "tests/support/sqlite/full_disk.h"

using bw::platform::Database;
using bw::platform::OpenOptions;
using bw::platform::SqliteException;
using bw::platform::Transaction;
using Json = nlohmann::ordered_json;

namespace {

// Gives each test a fresh file with table t, whose columns cover text, integer and real values.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db = Database::open(path());
        m_db->execute(QStringLiteral("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, x REAL, s TEXT)"));
    }
    QString path() const { return m_dir.filePath(QStringLiteral("t.db")); }
    // Reads through the database and not through a transaction object, which the joining test
    // relies on when it calls this inside an open transaction.
    int count() { return static_cast<int>(m_db->rawQuery(QStringLiteral("SELECT * FROM t")).size()); }

    // Must stay above m_db: members are destroyed in reverse order, so the database closes its
    // file before the directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
};

TEST_F(DatabaseTest, ValuesRoundTripWithTheirTypes)
{
    // A nested object is stored as its JSON text and comes back as a string, not as an object. In
    // the next row true comes back as 1, since SQLite has no boolean type, and nullptr comes back
    // as null.
    m_db->insert(QStringLiteral("t"),
                 Json{{"id", "a"}, {"n", 1700000000123LL}, {"x", 0.5}, {"s", Json::object({{"k", 1}})}});
    m_db->insert(QStringLiteral("t"), Json{{"id", "b"}, {"n", true}, {"x", nullptr}, {"s", "中文"}});

    const auto rows = m_db->query(QStringLiteral("t"), {.orderBy = QStringLiteral("id")});
    ASSERT_EQ(rows.size(), 2u);
    // Comparing the dumped text checks the column order as well as the values, because
    // ordered_json keeps keys in insertion order.
    EXPECT_EQ(rows[0].dump(), R"({"id":"a","n":1700000000123,"x":0.5,"s":"{\"k\":1}"})");
    EXPECT_EQ(rows[1].dump(), R"({"id":"b","n":1,"x":null,"s":"中文"})");
}

TEST_F(DatabaseTest, AColumnNamedTwiceKeepsItsFirstPlaceAndItsLastValue)
{
    // A JSON object holds one value per key, so the second a overwrites 1 with 3 in place and b
    // stays behind it.
    const auto rows = m_db->rawQuery(QStringLiteral("SELECT 1 AS a, 2 AS b, 3 AS a"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dump(), R"({"a":3,"b":2})");
}

TEST_F(DatabaseTest, BuildersBindValuesAndQuoteNames)
{
    // Spliced into the SQL, this id would close its string literal and drop the table. Bound as a
    // value it is plain text, so the update below finds exactly this row and the table is still
    // there at the end.
    m_db->insert(QStringLiteral("t"), Json{{"id", "x'); DROP TABLE t; --"}, {"n", 1}});
    EXPECT_EQ(m_db->update(QStringLiteral("t"), Json{{"n", 2}}, QStringLiteral("id = ?"), {"x'); DROP TABLE t; --"}),
              1);
    // The update has set n to 2, so n > 1 matches the one row, and only the requested column is
    // read.
    const auto rows = m_db->query(
        QStringLiteral("t"),
        {.columns = {QStringLiteral("n")}, .where = QStringLiteral("n > ?"), .whereArgs = {1}, .limit = 5});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["n"], 2);
    EXPECT_EQ(m_db->remove(QStringLiteral("t"), QStringLiteral("n = ?"), {2}), 1);
    EXPECT_TRUE(m_db->tableExists(QStringLiteral("t")));
    EXPECT_EQ(m_db->tableColumns(QStringLiteral("t")),
              (QStringList{QStringLiteral("id"), QStringLiteral("n"), QStringLiteral("x"), QStringLiteral("s")}));
}

TEST_F(DatabaseTest, WrongNumberOfValuesFails)
{
    // One placeholder is given no value, then two. Both must throw: SQLite itself would treat an
    // unbound placeholder as NULL and store a row without an id.
    EXPECT_THROW(m_db->execute(QStringLiteral("INSERT INTO t (id) VALUES (?)"), {}), SqliteException);
    EXPECT_THROW(m_db->execute(QStringLiteral("INSERT INTO t (id) VALUES (?)"), {"a", "b"}), SqliteException);
}

TEST_F(DatabaseTest, VariableLimitIsTheWindowsStockValue)
{
    // Builds a query with n placeholders and as many values: 3 gives IN (?,?,?) with 0, 1 and 2.
    auto listOf = [](int n) {
        QString marks;
        bw::platform::SqlArgs args;
        for (int i = 0; i < n; ++i) {
            marks += i ? QStringLiteral(",?") : QStringLiteral("?");
            args.emplace_back(i);
        }
        return std::pair{QStringLiteral("SELECT * FROM t WHERE n IN (") + marks + QLatin1Char(')'), args};
    };
    const auto [ok, okArgs] = listOf(32766);
    EXPECT_NO_THROW(m_db->rawQuery(ok, okArgs));
    // One placeholder past the limit. The pair fixes it from both sides, so a library built with a
    // higher or a lower limit fails here.
    const auto [tooMany, tooManyArgs] = listOf(32767);
    EXPECT_THROW(m_db->rawQuery(tooMany, tooManyArgs), SqliteException);
}

// Rows read in place carry the values a built row would, in the query's order;
// a reader that throws leaves the statement ready for its next run.
TEST_F(DatabaseTest, RowsReadInPlaceMatchBuiltRowsAndAThrowingReaderLeavesTheStatementReady)
{
    m_db->execute(QStringLiteral("INSERT INTO t (id, n, x, s) VALUES ('a', 7, 0.5, '中文'), ('b', NULL, NULL, NULL)"));
    const QString sql = QStringLiteral("SELECT id, n, x, s FROM t WHERE id >= ? ORDER BY id DESC");
    const auto built = m_db->rawQuery(sql, {"a"});
    std::vector<Json> read;
    // Goes through the same query as the built rows and rebuilds each one by hand, using the typed
    // getters where a value has that type and value() where it is NULL.
    m_db->forEachRow(sql, {"a"}, [&](const bw::platform::RowView& row) {
        EXPECT_TRUE(row.isText(0));
        // Column n holds 7 in one row and NULL in the other, so exactly one of the two tests must
        // hold in each.
        EXPECT_NE(row.isNull(1), row.isInteger(1));
        // Copied into a string of its own, so what is collected does not depend on the row after
        // the callback returns.
        read.push_back(Json{{"id", std::string(row.text(0))},
                            {"n", row.isInteger(1) ? Json(row.integer(1)) : row.value(1)},
                            {"x", row.value(2)},
                            {"s", row.isText(3) ? Json(std::string(row.text(3))) : row.value(3)}});
    });
    // Both sides become JSON arrays, so a difference in row order (b before a) fails as well as a
    // difference in a value.
    EXPECT_EQ(Json(read), Json(built));

    // Throws on the first row, with the second still unread. The run below uses the same SQL text
    // with another value: a statement left halfway would refuse the new binding or go on from the
    // old position. From 'b' upwards there is only one row.
    EXPECT_THROW(m_db->forEachRow(sql, {"a"}, [](const bw::platform::RowView&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    int rows = 0;
    m_db->forEachRow(sql, {"b"}, [&](const bw::platform::RowView& row) {
        EXPECT_EQ(row.text(0), "b");
        ++rows;
    });
    EXPECT_EQ(rows, 1);
}

TEST_F(DatabaseTest, PreparedStatementRunsAgainAfterAFailedStep)
{
    m_db->transaction([](Transaction& txn) {
        auto insert = txn.prepare(QStringLiteral("INSERT INTO t (id, n) VALUES (?, ?)"));
        EXPECT_EQ(insert.execute({"a", 1}), 1);
        // SQLite undoes just the failing statement and leaves the transaction open. The same
        // prepared object must then accept new values, and row a must still hold 1, not 2.
        EXPECT_THROW(insert.execute({"a", 2}), SqliteException); // same key
        EXPECT_EQ(insert.execute({"b", 2}), 1);
        auto select = txn.prepare(QStringLiteral("SELECT n FROM t WHERE id = ?"));
        EXPECT_EQ(select.query({"b"}).at(0)["n"], 2);
        EXPECT_EQ(select.query({"a"}).at(0)["n"], 1);
        EXPECT_TRUE(select.query({"c"}).empty());
    });
    EXPECT_EQ(count(), 2);
}

// Statements stay compiled between runs: a kept one follows schema changes,
// one in use is never handed out again, and evicting the oldest ones leaves
// those in use alone.
TEST_F(DatabaseTest, KeptStatementsFollowTheSchemaAndAreNeverShared)
{
    const QString all = QStringLiteral("SELECT * FROM t ORDER BY id");
    const QString byId = QStringLiteral("SELECT n FROM t WHERE id = ?");
    m_db->insert(QStringLiteral("t"), Json{{"id", "a"}, {"n", 1}});
    // Compiles and runs the statement while the table has four columns. After the ALTER the same
    // text must report the fifth one, so neither the compiled form nor remembered column names may
    // be stale.
    EXPECT_EQ(m_db->rawQuery(all).at(0).size(), 4u);
    m_db->execute(QStringLiteral("ALTER TABLE t ADD COLUMN e TEXT DEFAULT 'new'"));
    EXPECT_EQ(m_db->rawQuery(all).at(0).at("e"), "new");

    m_db->transaction([&](Transaction& txn) {
        // Stays in use up to the end of the callback. The rawQuery calls below have the same text
        // and need a statement of their own, or they would change the values and position of this
        // one.
        auto held = txn.prepare(byId);
        txn.insert(QStringLiteral("t"), Json{{"id", "b"}, {"n", 2}});
        EXPECT_EQ(txn.rawQuery(byId, {"b"}).at(0)["n"], 2);
        EXPECT_EQ(held.query({"a"}).at(0)["n"], 1);
        // Each number makes a different SQL text, so 200 statements pass through while held is
        // still alive; held must work afterwards.
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(txn.rawQuery(QStringLiteral("SELECT %1 AS v").arg(i)).at(0)["v"], i);
        EXPECT_EQ(held.query({"b"}).at(0)["n"], 2);
        EXPECT_EQ(txn.rawQuery(byId, {"a"}).at(0)["n"], 1);
    });

    // SQLite refuses to drop a table while a read on the connection is unfinished, so this also
    // needs the kept statements to have been reset after their runs.
    m_db->execute(QStringLiteral("DROP TABLE t"));
    EXPECT_FALSE(m_db->tableExists(QStringLiteral("t")));
    EXPECT_THROW(m_db->rawQuery(all), SqliteException);
}

TEST_F(DatabaseTest, FailedActionRollsBackAndNestedFailureKeepsOuterWork)
{
    // The exception must reach the caller unchanged, after the row has been rolled back.
    EXPECT_THROW(m_db->transaction([](Transaction& txn) {
        txn.insert(QStringLiteral("t"), Json{{"id", "a"}});
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 0);

    m_db->transaction([this](Transaction& txn) {
        txn.insert(QStringLiteral("t"), Json{{"id", "outer"}});
        // Called on the database while the outer transaction is open on this thread, so it nests
        // instead of waiting for itself. EXPECT_THROW catches the inner exception inside the outer
        // callback, which then returns normally and commits: "outer" stays, "inner" goes.
        EXPECT_THROW(m_db->transaction([](Transaction& inner) {
            inner.insert(QStringLiteral("t"), Json{{"id", "inner"}});
            throw std::runtime_error("inner");
        }),
                     std::runtime_error);
    });
    const auto rows = m_db->rawQuery(QStringLiteral("SELECT id FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], "outer");
}

TEST_F(DatabaseTest, StatementOnSameThreadJoinsTheTransactionAndOtherThreadsWait)
{
    std::atomic<bool> otherStarted = false;
    // Declared outside the callback because the thread must outlive the exception that ends the
    // transaction.
    std::thread other;
    EXPECT_THROW(m_db->transaction([&](Transaction& txn) {
        txn.insert(QStringLiteral("t"), Json{{"id", "a"}});
        EXPECT_TRUE(m_db->inTransactionOnThisThread());
        // Through the database itself, not the executor: must join, not deadlock.
        EXPECT_EQ(count(), 1);
        other = std::thread([&] {
            otherStarted = true;
            m_db->insert(QStringLiteral("t"), Json{{"id", "b"}});
        });
        // Holds the transaction open until the other thread is running. Whether its insert arrives
        // before or after the rollback, only b may remain.
        while (!otherStarted)
            std::this_thread::yield();
        throw std::runtime_error("roll back");
    }),
                 std::runtime_error);
    // Joined only after the transaction has ended: inside the callback this would deadlock, as the
    // thread's insert waits for that very transaction.
    other.join();
    EXPECT_FALSE(m_db->inTransactionOnThisThread());
    // The other thread's row waited for the rollback instead of joining the transaction.
    const auto rows = m_db->rawQuery(QStringLiteral("SELECT id FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], "b");
}

// A full, locked or read-only file fails in words the screens can show as
// they are; other failures keep SQLite's own.
TEST(DatabaseFailures, FullLockedAndReadOnlyFilesSayWhyInOurWords)
{
    bw::test::FullDisk disk;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.db"));
    // With a busy timeout of 0 a locked file fails at once instead of being retried, which keeps
    // the lock check below quick.
    auto db = Database::open(path, {.busyTimeoutMs = 0, .writeAheadLog = true});
    db->execute(QStringLiteral("CREATE TABLE t (id TEXT PRIMARY KEY)"));
    // Turns a write into its error code and message, or 0 and an empty text when it succeeds.
    // Exceptions of other types pass through and fail the test.
    const auto failure = [&db](const std::function<void()>& write) -> std::pair<int, QString> {
        try {
            write();
        } catch (const SqliteException& e) {
            return {e.primaryCode(), e.message()};
        }
        return {0, {}};
    };
    // Inserts the same key each time. The failed attempts must therefore leave no row behind, or
    // the plain insert() near the end would throw.
    const auto insert = [&db] { db->execute(QStringLiteral("INSERT INTO t VALUES ('a')")); };

    bw::test::FullDisk::setFull(true);
    // 13, 5 and 8 are SQLite's primary codes for a full disk, a busy database and a read-only one.
    // The last two messages also name the file.
    EXPECT_EQ(failure(insert), std::make_pair(13, QStringLiteral("磁盘空间不足，请清理磁盘后重试")));
    bw::test::FullDisk::setFull(false);

    {
        auto other = Database::open(path, {.busyTimeoutMs = 0, .writeAheadLog = true});
        // Takes the write lock straight away, without having to write anything. The block closes
        // this second connection before the next check.
        other->execute(QStringLiteral("BEGIN IMMEDIATE"));
        EXPECT_EQ(failure(insert),
                  std::make_pair(5, QStringLiteral("数据库文件正被其他程序占用，请关闭后重试：") + path));
        other->execute(QStringLiteral("ROLLBACK"));
    }

    // Makes SQLite reject writes on this connection as read-only, so the test needs no change to
    // file permissions. It has to be switched off again for the inserts that follow.
    db->execute(QStringLiteral("PRAGMA query_only = 1"));
    const auto [code, message] = failure(insert);
    EXPECT_EQ(code, 8);
    EXPECT_EQ(message, QStringLiteral("没有写入权限，请检查数据库文件及其文件夹的权限：") + path);
    db->execute(QStringLiteral("PRAGMA query_only = 0"));

    insert();
    // The key now exists, so this insert breaks the constraint, a failure that has no wording of
    // its own and shows SQLite's text.
    EXPECT_EQ(failure(insert).second, QStringLiteral("UNIQUE constraint failed: t.id"));
}

TEST(DatabaseOpen, FileThatIsNotADatabaseFailsAndStaysAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.db"));
    const QByteArray content = QByteArrayLiteral(
        "this is a text file, not a database, and long enough to have a header");
    {
        // The block closes the file, and so flushes it, before the database opens the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    bool created = false;
    try {
        (void)Database::open(path, {.version = 3, .onCreate = [&](Transaction&) { created = true; }});
        FAIL() << "opened a text file";
    } catch (const SqliteException& e) {
        EXPECT_TRUE(e.isNotADatabase()) << e.what();
    }
    EXPECT_FALSE(created);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
}

TEST(DatabaseOpen, VersionCallbacksRunOnceAndFailureKeepsOldVersion)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.db"));
    int creates = 0;
    {
        // Open in a block of its own, so the file is closed before the next open sees it.
        auto db = Database::open(path, {.version = 1, .onCreate = [&](Transaction& txn) {
                                            ++creates;
                                            txn.execute(QStringLiteral("CREATE TABLE a (x INTEGER)"));
                                        }});
        EXPECT_EQ(db->userVersion(), 1);
    }
    EXPECT_THROW((void)Database::open(path,
                                      {.version = 2,
                                       .onUpgrade =
                                           [](Transaction& txn, int, int) {
                                               // The column is added before the step throws, so the
                                               // rollback has real work to undo. The plain open
                                               // below must find version 1 and column x alone.
                                               txn.execute(QStringLiteral("ALTER TABLE a ADD COLUMN y INTEGER"));
                                               throw std::runtime_error("step failed");
                                           }}),
                 std::runtime_error);
    {
        auto db = Database::open(path);
        EXPECT_EQ(db->userVersion(), 1);
        EXPECT_EQ(db->tableColumns(QStringLiteral("a")), QStringList{QStringLiteral("x")});
    }
    int seenOld = -1;
    // The retry starts from 1, the version that was kept, not from the 2 of the failed attempt.
    // This upgrade changes no table and still moves the file to version 2.
    auto db = Database::open(path, {.version = 2, .onUpgrade = [&](Transaction&, int from, int) { seenOld = from; }});
    EXPECT_EQ(seenOld, 1);
    EXPECT_EQ(db->userVersion(), 2);
    EXPECT_EQ(creates, 1);
}

TEST(DatabaseOpen, NewerFileWithoutDowngradeIsLeftUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.db"));
    // The temporary database closes at the end of this statement, so the version is on disk before
    // the file is opened again.
    Database::open(path)->setUserVersion(20);
    auto db = Database::open(
        path,
        {.version = 14, .onCreate = [](Transaction&) { FAIL(); }, .onUpgrade = [](Transaction&, int, int) { FAIL(); }});
    EXPECT_EQ(db->userVersion(), 20);
}

// A new file's schema is written without a flush and its switch to the log
// without a journal file; whatever the file was, each open leaves the log
// flushing as usual and the file's tables in place.
TEST(DatabaseOpen, WriteAheadLogCommitsFlushAsUsualWhateverTheFileWas)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> prepare;
        // Columns expected in table b afterwards. The empty default fits the files that had no
        // such table, for which tableColumns returns an empty list.
        QStringList earlierTable = {};
    };
    const Case cases[] = {
        {"missing", [](const QString&) {}},
        {"empty", [](const QString& path) { ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); }},
        {"version 0 with a journal file of its own",
         [](const QString& path) { Database::open(path)->execute(QStringLiteral("CREATE TABLE b (y)")); },
         {QStringLiteral("y")}},
    };
    const OpenOptions options{.version = 1,
                              .onCreate = [](Transaction& txn) { txn.execute(QStringLiteral("CREATE TABLE a (x)")); },
                              .writeAheadLog = true};
    // Reads both settings back from the connection itself; synchronous belongs to the connection
    // and not to the file, so each open has to set it again.
    const auto settingsOf = [](Database& db) {
        return std::pair(db.rawQuery(QStringLiteral("PRAGMA journal_mode"))[0]["journal_mode"].get<std::string>(),
                         db.rawQuery(QStringLiteral("PRAGMA synchronous"))[0]["synchronous"].get<int>());
    };
    // In SQLite, synchronous 1 is NORMAL. A value of 0 would mean that the setting without flushes
    // had outlasted the creation of the schema.
    const std::pair<std::string, int> normalLog{"wal", 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.db"));
        c.prepare(path);
        // This first open creates the schema and closes at the end of the statement. The second
        // finds version 1; running onCreate again would fail, as table a already exists.
        EXPECT_EQ(settingsOf(*Database::open(path, options)), normalLog);
        auto db = Database::open(path, options);
        EXPECT_EQ(settingsOf(*db), normalLog);
        EXPECT_EQ(db->userVersion(), 1);
        EXPECT_EQ(db->tableColumns(QStringLiteral("a")), QStringList{QStringLiteral("x")});
        EXPECT_EQ(db->tableColumns(QStringLiteral("b")), c.earlierTable);
    }
}

// Long commits leave the log to the database's own thread: the pages reach
// the file, the log starts again instead of growing with every write, and
// closing and opening again keeps everything.
TEST(DatabaseOpen, WriteAheadLogIsCopiedIntoTheFileAndDoesNotGrow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.db"));
    const QString log = path + QStringLiteral("-wal");
    constexpr int rows = 3000; // of 2,000 bytes: well over the pages a log holds before it is copied
    auto db = Database::open(path, {.writeAheadLog = true});
    db->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)"));
    // Replaces all rows in one commit. The recursive query starts at 1 and adds one while k <
    // 3000, which yields exactly 3000 rows.
    const auto rewrite = [&] {
        db->transaction([&](Transaction& txn) {
            txn.execute(QStringLiteral("DELETE FROM t"));
            txn.execute(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?)"
                                       " INSERT INTO t (b) SELECT randomblob(2000) FROM n"),
                        {rows});
        });
        // The copying happens on another thread, so file sizes mean something only after this
        // wait.
        db->waitForCheckpoint();
    };

    const qint64 emptyFile = QFileInfo(path).size();
    rewrite();
    // The growth must exceed 3000 * 2000 = 6,000,000 bytes, so the pages are in the main file and
    // not just in the log.
    EXPECT_GT(QFileInfo(path).size(), emptyFile + rows * 2000LL);
    const qint64 firstLog = QFileInfo(log).size();
    EXPECT_GT(firstLog, 0);
    for (int round = 0; round < 4; ++round)
        rewrite();
    // Five equal writes have passed by now. A log that kept appending would be about five times
    // its first length; one that starts again stays near it.
    EXPECT_LT(QFileInfo(log).size(), 2 * firstLog);

    // Closing the last connection makes SQLite copy what is left and delete the log, so the count
    // after reopening comes from the main file alone.
    db.reset();
    EXPECT_FALSE(QFile::exists(log));
    db = Database::open(path, {.writeAheadLog = true});
    EXPECT_EQ(db->rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM t")).front()["n"], rows);
}

// A log file keeps the length of the longest write since it was made; after
// a bulk write it is copied and emptied, whatever the write's length.
TEST(DatabaseOpen, ABulkWriteLeavesNoLongLogFileBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.db"));
    const QString log = path + QStringLiteral("-wal");
    auto db = Database::open(path, {.writeAheadLog = true});
    db->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)"));
    for (int round = 0; round < 3; ++round) {
        db->transaction([&](Transaction& txn) {
            // Asked for inside the transaction, before its commit; the wait below then covers the
            // copy that follows the commit.
            txn.database().checkpointAfterCommit();
            txn.execute(QStringLiteral("DELETE FROM t"));
            txn.execute(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 4000)"
                                       " INSERT INTO t (b) SELECT randomblob(2000) FROM n"));
        });
        db->waitForCheckpoint();
        // Checked in each round, because a log emptied once could still keep its length after a
        // later write.
        EXPECT_EQ(QFileInfo(log).size(), 0) << "round " << round;
    }
    // The log is empty at this point, so the 4000 rows of the last round are read from the main
    // file.
    EXPECT_EQ(db->rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM t")).front()["n"], 4000);
}

} // namespace
