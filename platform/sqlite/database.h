#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace bw::platform {

// A row is a JSON object keyed by column name (INTEGER -> integer, REAL -> double,
// TEXT -> string, BLOB -> string of its bytes, NULL -> null), in column order.
using Row = nlohmann::ordered_json;
using Rows = std::vector<nlohmann::ordered_json>;
// Bound values: bool binds 0/1, objects and arrays bind as compact JSON text.
using SqlArgs = std::vector<nlohmann::ordered_json>;

// The stock limit of the Windows library; id lists are bound in chunks below it.
inline constexpr int sqliteVariableLimit = 32766;

enum class ConflictAlgorithm { none, rollback, abort, fail, ignore, replace };
enum class TransactionBehavior { deferred, immediate, exclusive };

struct QueryOptions
{
    QStringList columns = {}; // empty: every column
    QString where = {};       // without "WHERE"; values belong in whereArgs
    SqlArgs whereArgs = {};
    QString orderBy = {}; // from fixed lists in code only, never from input
    std::optional<int> limit = {};
    std::optional<int> offset = {};
    bool distinct = false;
};

class Database;

// A statement compiled once and run many times with new values, for loops
// that write thousands of rows. Use it only while the transaction or executor
// that made it is alive; it goes back to the connection's cache at its end.
class PreparedStatement
{
public:
    ~PreparedStatement();
    PreparedStatement(PreparedStatement&& other) noexcept;
    PreparedStatement& operator=(PreparedStatement&&) = delete;
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    Rows query(const SqlArgs& args = {});
    int execute(const SqlArgs& args = {}); // rows changed

private:
    friend class SqlExecutor;
    PreparedStatement(Database& db, QString sql, sqlite3_stmt* statement)
        : m_db(db)
        , m_sql(std::move(sql))
        , m_statement(statement)
    {
    }

    Database& m_db;
    QString m_sql;
    sqlite3_stmt* m_statement;
};

// A row of a running statement, read in place: for readers of thousands of
// rows that need a few columns, where building each row costs more than the
// statement's own work. Good only during the call it is handed to.
class RowView
{
public:
    [[nodiscard]] bool isNull(int column) const;
    [[nodiscard]] bool isText(int column) const;
    [[nodiscard]] bool isInteger(int column) const;
    [[nodiscard]] std::string_view text(int column) const; // the bytes of a TEXT value
    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] nlohmann::ordered_json value(int column) const; // as a Row holds it

private:
    friend class SqlExecutor;
    explicit RowView(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    sqlite3_stmt* m_statement;
};

// Runs statements. Table and column names passed here come from code, never from
// input; every value is bound.
class SqlExecutor
{
public:
    Rows rawQuery(const QString& sql, const SqlArgs& args = {});
    // Hands each row of the query to `visit` in turn.
    void forEachRow(const QString& sql, const SqlArgs& args, const std::function<void(const RowView&)>& visit);
    // The same until `visit` returns false: the rest of the statement is not run.
    void forEachRowWhile(const QString& sql, const SqlArgs& args, const std::function<bool(const RowView&)>& visit);
    void execute(const QString& sql, const SqlArgs& args = {});
    void executeScript(const QString& sql);                               // several statements, no values
    std::int64_t rawInsert(const QString& sql, const SqlArgs& args = {}); // last row id
    int rawUpdate(const QString& sql, const SqlArgs& args = {});          // rows changed
    int rawDelete(const QString& sql, const SqlArgs& args = {}) { return rawUpdate(sql, args); }

    Rows query(const QString& table, const QueryOptions& options = {});
    std::int64_t insert(const QString& table, const nlohmann::ordered_json& values,
                        ConflictAlgorithm conflict = ConflictAlgorithm::none);
    int update(const QString& table, const nlohmann::ordered_json& values, const QString& where = {},
               const SqlArgs& whereArgs = {}, ConflictAlgorithm conflict = ConflictAlgorithm::none);
    int remove(const QString& table, const QString& where = {}, const SqlArgs& whereArgs = {});
    [[nodiscard]] PreparedStatement prepare(const QString& sql);

    [[nodiscard]] QStringList tableColumns(const QString& table);
    [[nodiscard]] bool tableExists(const QString& table);
    // The statement a schema object ("table", "index", "trigger") was made by;
    // none when there is no such object or it has no text of its own.
    [[nodiscard]] std::optional<QString> schemaSql(const QString& type, const QString& name);
    [[nodiscard]] int userVersion();
    void setUserVersion(int version);

protected:
    explicit SqlExecutor(Database& db)
        : m_db(db)
    {
    }
    ~SqlExecutor() = default;
    SqlExecutor(const SqlExecutor&) = delete;
    SqlExecutor& operator=(const SqlExecutor&) = delete;

    Database& m_db;
};

// The executor handed to a transaction's action. Statements issued on the same
// thread through the database itself join the transaction rather than waiting for it.
class Transaction final : public SqlExecutor
{
public:
    explicit Transaction(Database& db)
        : SqlExecutor(db)
    {
    }
    [[nodiscard]] Database& database() { return m_db; }
};

struct OpenOptions
{
    int version = 0;                                            // 0: no schema handling
    std::function<void(Transaction&)> onCreate = {};            // file at version 0
    std::function<void(Transaction&, int, int)> onUpgrade = {}; // (old, new)
    // File newer than `version`. Without a callback the file is left untouched.
    std::function<void(Transaction&, int, int)> onDowngrade = {};
    int busyTimeoutMs = 3000;
    // Commits append to a write-ahead log and wait for no disk flush: a crash
    // of the program loses nothing, a power cut at most the last commits,
    // never the file. Set before the schema is written; a newer file that is
    // left untouched is not switched. The log is copied back into the file on
    // a thread of the database's own once a commit leaves it long, never
    // inside the commit.
    bool writeAheadLog = false;
    int pageCacheKiB = 0; // 0: SQLite's default (2 MiB)
};

// One connection, shared by every thread of the process: each statement holds the
// connection's lock, and a transaction holds it for its whole duration.
class Database final : public SqlExecutor
{
public:
    // Opens (creating when missing) and brings the schema to options.version in one
    // exclusive transaction. Throws SqliteException and leaves nothing open on failure.
    [[nodiscard]] static std::unique_ptr<Database> open(const QString& path, const OpenOptions& options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] bool inTransactionOnThisThread() const;

    // Runs action(Transaction&) inside BEGIN..COMMIT; any exception rolls back and
    // propagates. Nested calls on the same thread become savepoints of the outer one.
    template <typename F>
    auto transaction(F&& action, TransactionBehavior behavior = TransactionBehavior::deferred)
    {
        std::unique_lock lock(m_mutex);
        Scope scope(*this, behavior);
        Transaction txn(*this);
        if constexpr (std::is_void_v<std::invoke_result_t<F, Transaction&>>) {
            std::forward<F>(action)(txn);
            scope.commit();
        } else {
            auto result = std::forward<F>(action)(txn);
            scope.commit();
            return result;
        }
    }

    [[nodiscard]] sqlite3* handle() { return m_handle; } // for the access layer only

    // Returns once no copy of the write-ahead log into the file is asked for
    // or under way.
    void waitForCheckpoint();
    // After a write of thousands of rows: once the current transaction
    // commits, the log is copied into the file in full and its file emptied,
    // so it does not stay as long as the write was.
    void checkpointAfterCommit();
    // Whether SQLite could open the file for reading only.
    [[nodiscard]] bool isReadOnly();
    // Checks every page of the file (PRAGMA quick_check) on a connection and
    // a thread of its own, so that no statement here waits for it: the check
    // reads the whole file, seconds for a large one from the disk. Damage it
    // finds goes to the damage listener (setDamageListener), as a statement
    // meeting it would tell it. One check per database; closing the database
    // ends one under way.
    void checkPagesInBackground();

private:
    friend class SqlExecutor;
    friend class PreparedStatement;

    Database(sqlite3* handle, QString path);

    // Compiled statements not in use, by their text: compiling one costs more
    // than running it (a write compiles the table's triggers too), and the
    // same few statements come back with every grading or page.
    class StatementCache;
    sqlite3_stmt* takeStatement(const QString& sql);                     // from the cache or newly compiled
    void giveBack(const QString& sql, sqlite3_stmt* statement) noexcept; // reset, then cached
    Rows run(const QString& sql, const SqlArgs& args);
    struct Lease; // a statement taken for one run, given back at its end

    // Begins on construction; rolls back on destruction unless committed.
    class Scope
    {
    public:
        Scope(Database& db, TransactionBehavior behavior);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        void commit();

    private:
        Database& m_db;
        int m_depth;
        bool m_done = false;
    };

    class Checkpointer;
    class PageCheck;

    sqlite3* m_handle;
    QString m_path;
    std::unique_ptr<Checkpointer> m_checkpointer; // write-ahead log files only
    std::unique_ptr<PageCheck> m_pageCheck;       // guarded by m_mutex
    std::recursive_mutex m_mutex;
    std::unique_ptr<StatementCache> m_statements; // guarded by m_mutex
    int m_depth = 0;                              // guarded by m_mutex
    std::atomic<std::thread::id> m_owner{};       // thread inside a transaction, if any
};

} // namespace bw::platform
