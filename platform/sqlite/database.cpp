#include "platform/sqlite/database.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include "platform/sqlite/sqlite_exception.h"

namespace bw::platform {

namespace {

using Json = nlohmann::ordered_json;

struct StatementDeleter
{
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

QString fileOf(sqlite3* db)
{
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

// A damaged, full, locked or read-only file says so in words of our own,
// whichever statement found it: the screens show the failure's text as it is.
[[noreturn]] void failWith(sqlite3* db, int code, const QString& message)
{
    if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB)
        raiseDamaged(code, fileOf(db), message);
    const QString ours = userMessageOf(code, fileOf(db));
    throw SqliteException(code, ours.isEmpty() ? message : ours);
}

[[noreturn]] void fail(sqlite3* db, int rc, const QString& context = {})
{
    QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    failWith(db, db ? sqlite3_extended_errcode(db) : rc, message);
}

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        fail(db, rc);
}

StatementHandle prepare(sqlite3* db, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        fail(db, rc);
    return statement;
}

// Texts and blobs are bound in place: the values outlive the step, and every
// run resets and clears its bindings before it returns.
void bindValue(sqlite3* db, sqlite3_stmt* s, int index, const Json& value)
{
    int rc = SQLITE_OK;
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        rc = sqlite3_bind_null(s, index);
        break;
    case Json::value_t::boolean:
        rc = sqlite3_bind_int(s, index, value.get<bool>() ? 1 : 0);
        break;
    case Json::value_t::number_integer:
        rc = sqlite3_bind_int64(s, index, value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        rc = sqlite3_bind_int64(s, index, static_cast<sqlite3_int64>(value.get<std::uint64_t>()));
        break;
    case Json::value_t::number_float:
        rc = sqlite3_bind_double(s, index, value.get<double>());
        break;
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        rc = sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    }
    case Json::value_t::binary: {
        const auto& bytes = value.get_binary();
        rc = sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_STATIC);
        break;
    }
    case Json::value_t::object:
    case Json::value_t::array: {
        const std::string text = value.dump();
        rc = sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
    check(db, rc);
}

void bindAll(sqlite3* db, sqlite3_stmt* s, const SqlArgs& args)
{
    const int expected = sqlite3_bind_parameter_count(s);
    if (expected != static_cast<int>(args.size()))
        throw SqliteException(SQLITE_RANGE,
                              QStringLiteral("expected %1 bound values, got %2").arg(expected).arg(args.size()));
    for (int i = 0; i < expected; ++i)
        bindValue(db, s, i + 1, args[static_cast<std::size_t>(i)]);
}

Json columnValue(sqlite3_stmt* s, int column)
{
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return Json(static_cast<std::int64_t>(sqlite3_column_int64(s, column)));
    case SQLITE_FLOAT:
        return Json(sqlite3_column_double(s, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return Json(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column))));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
        return Json(std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column))));
    }
    default:
        return Json(nullptr);
    }
}

Rows step(sqlite3* db, sqlite3_stmt* statement, const SqlArgs& args)
{
    bindAll(db, statement, args);
    Rows rows;
    // Column names once per run, read at the first row: a kept statement is
    // compiled again inside its first step when the schema changed since (a
    // "*" then has other columns). A name that comes twice keeps its first
    // place and its last value, as assigning by name does.
    int columns = -1;
    std::vector<std::string> names;
    bool distinct = true;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(db, rc);
        if (columns < 0) {
            columns = sqlite3_column_count(statement);
            names.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                std::string name = sqlite3_column_name(statement, c);
                distinct = distinct && std::find(names.begin(), names.end(), name) == names.end();
                names.push_back(std::move(name));
            }
        }
        Json row = Json::object();
        if (distinct) {
            auto& fields = row.get_ref<Json::object_t&>();
            fields.reserve(names.size());
            for (int c = 0; c < columns; ++c)
                fields.emplace_back(names[static_cast<std::size_t>(c)], columnValue(statement, c));
        } else {
            for (int c = 0; c < columns; ++c)
                row[names[static_cast<std::size_t>(c)]] = columnValue(statement, c);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Leaves the statement ready for its next values, also after a failed step.
struct ResetOnExit
{
    sqlite3_stmt* statement;
    ~ResetOnExit()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

QString conflictClause(ConflictAlgorithm conflict)
{
    switch (conflict) {
    case ConflictAlgorithm::none:
        return {};
    case ConflictAlgorithm::rollback:
        return QStringLiteral(" OR ROLLBACK");
    case ConflictAlgorithm::abort:
        return QStringLiteral(" OR ABORT");
    case ConflictAlgorithm::fail:
        return QStringLiteral(" OR FAIL");
    case ConflictAlgorithm::ignore:
        return QStringLiteral(" OR IGNORE");
    case ConflictAlgorithm::replace:
        return QStringLiteral(" OR REPLACE");
    }
    return {};
}

QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// --- Database::StatementCache ------------------------------------------------

// The least recently used statements go once the cache is full, so one-off
// texts (the schema, id lists of every length) never crowd out the hot ones.
class Database::StatementCache
{
public:
    StatementCache() = default;
    ~StatementCache()
    {
        for (const Entry& entry : m_idle)
            sqlite3_finalize(entry.statement);
    }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    sqlite3_stmt* take(const QString& sql)
    {
        const auto found = m_bySql.find(sql);
        if (found == m_bySql.end())
            return nullptr;
        sqlite3_stmt* statement = found->second->statement;
        m_idle.erase(found->second);
        m_bySql.erase(found);
        return statement;
    }

    void put(const QString& sql, sqlite3_stmt* statement)
    {
        m_idle.push_front({sql, statement});
        m_bySql.emplace(sql, m_idle.begin());
        if (m_idle.size() <= capacity)
            return;
        const auto oldest = std::prev(m_idle.end());
        const auto [from, to] = m_bySql.equal_range(oldest->sql);
        for (auto it = from; it != to; ++it)
            if (it->second == oldest) {
                m_bySql.erase(it);
                break;
            }
        sqlite3_finalize(oldest->statement);
        m_idle.erase(oldest);
    }

private:
    struct Entry
    {
        QString sql;
        sqlite3_stmt* statement;
    };
    static constexpr std::size_t capacity = 64;
    std::list<Entry> m_idle; // most recently used first
    std::unordered_multimap<QString, std::list<Entry>::iterator> m_bySql;
};

sqlite3_stmt* Database::takeStatement(const QString& sql)
{
    if (sqlite3_stmt* cached = m_statements->take(sql))
        return cached;
    return platform::prepare(m_handle, sql).release();
}

void Database::giveBack(const QString& sql, sqlite3_stmt* statement) noexcept
{
    if (!statement) // the text held no statement
        return;
    // Reset, it holds no read snapshot or lock while it waits.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    m_statements->put(sql, statement);
}

struct Database::Lease
{
    Database& db;
    const QString& sql;
    sqlite3_stmt* statement;
    ~Lease() { db.giveBack(sql, statement); }
};

Rows Database::run(const QString& sql, const SqlArgs& args)
{
    const Lease lease{*this, sql, takeStatement(sql)};
    return step(m_handle, lease.statement, args);
}

// --- RowView -----------------------------------------------------------------

bool RowView::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

bool RowView::isText(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_TEXT;
}

bool RowView::isInteger(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_INTEGER;
}

std::string_view RowView::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return {bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

std::int64_t RowView::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

Json RowView::value(int column) const
{
    return columnValue(m_statement, column);
}

// --- SqlExecutor -------------------------------------------------------------

Rows SqlExecutor::rawQuery(const QString& sql, const SqlArgs& args)
{
    std::scoped_lock lock(m_db.m_mutex);
    return m_db.run(sql, args);
}

void SqlExecutor::forEachRow(const QString& sql, const SqlArgs& args, const std::function<void(const RowView&)>& visit)
{
    forEachRowWhile(sql, args, [&](const RowView& row) {
        visit(row);
        return true;
    });
}

void SqlExecutor::forEachRowWhile(const QString& sql, const SqlArgs& args,
                                  const std::function<bool(const RowView&)>& visit)
{
    std::scoped_lock lock(m_db.m_mutex);
    const Database::Lease lease{m_db, sql, m_db.takeStatement(sql)};
    bindAll(m_db.m_handle, lease.statement, args);
    const RowView row(lease.statement);
    for (;;) {
        const int rc = sqlite3_step(lease.statement);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            fail(m_db.m_handle, rc);
        if (!visit(row))
            return;
    }
}

void SqlExecutor::execute(const QString& sql, const SqlArgs& args)
{
    std::scoped_lock lock(m_db.m_mutex);
    m_db.run(sql, args);
}

void SqlExecutor::executeScript(const QString& sql)
{
    std::scoped_lock lock(m_db.m_mutex);
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db.m_handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        failWith(m_db.m_handle, sqlite3_extended_errcode(m_db.m_handle), message);
    }
}

std::int64_t SqlExecutor::rawInsert(const QString& sql, const SqlArgs& args)
{
    std::scoped_lock lock(m_db.m_mutex);
    m_db.run(sql, args);
    return sqlite3_last_insert_rowid(m_db.m_handle);
}

int SqlExecutor::rawUpdate(const QString& sql, const SqlArgs& args)
{
    std::scoped_lock lock(m_db.m_mutex);
    m_db.run(sql, args);
    return sqlite3_changes(m_db.m_handle);
}

Rows SqlExecutor::query(const QString& table, const QueryOptions& options)
{
    QStringList columns;
    for (const QString& c : options.columns)
        columns << quoteIdentifier(c);
    QString sql = QStringLiteral("SELECT ") + (options.distinct ? QStringLiteral("DISTINCT ") : QString())
        + (columns.isEmpty() ? QStringLiteral("*") : columns.join(QStringLiteral(", "))) + QStringLiteral(" FROM ")
        + quoteIdentifier(table);
    SqlArgs args = options.whereArgs;
    if (!options.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + options.where;
    if (!options.orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + options.orderBy;
    if (options.limit) {
        sql += QStringLiteral(" LIMIT ?");
        args.emplace_back(*options.limit);
    } else if (options.offset) {
        sql += QStringLiteral(" LIMIT -1");
    }
    if (options.offset) {
        sql += QStringLiteral(" OFFSET ?");
        args.emplace_back(*options.offset);
    }
    return rawQuery(sql, args);
}

std::int64_t SqlExecutor::insert(const QString& table, const Json& values, ConflictAlgorithm conflict)
{
    QStringList names;
    QStringList marks;
    SqlArgs args;
    for (const auto& [key, value] : values.items()) {
        names << quoteIdentifier(QString::fromStdString(key));
        marks << QStringLiteral("?");
        args.push_back(value);
    }
    QString sql = QStringLiteral("INSERT") + conflictClause(conflict) + QStringLiteral(" INTO ")
        + quoteIdentifier(table);
    if (names.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
    return rawInsert(sql, args);
}

int SqlExecutor::update(const QString& table, const Json& values, const QString& where, const SqlArgs& whereArgs,
                        ConflictAlgorithm conflict)
{
    QStringList sets;
    SqlArgs args;
    for (const auto& [key, value] : values.items()) {
        sets << quoteIdentifier(QString::fromStdString(key)) + QStringLiteral(" = ?");
        args.push_back(value);
    }
    if (sets.isEmpty())
        throw SqliteException(SQLITE_MISUSE, QStringLiteral("update of %1 without values").arg(table));
    QString sql = QStringLiteral("UPDATE") + conflictClause(conflict) + QLatin1Char(' ') + quoteIdentifier(table)
        + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    args.insert(args.end(), whereArgs.begin(), whereArgs.end());
    return rawUpdate(sql, args);
}

int SqlExecutor::remove(const QString& table, const QString& where, const SqlArgs& whereArgs)
{
    QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return rawUpdate(sql, whereArgs);
}

QStringList SqlExecutor::tableColumns(const QString& table)
{
    QStringList names;
    for (const Json& row : rawQuery(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table.toStdString()}))
        names << QString::fromStdString(row["name"].get<std::string>());
    return names;
}

bool SqlExecutor::tableExists(const QString& table)
{
    return !rawQuery(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                     {table.toStdString()})
                .empty();
}

std::optional<QString> SqlExecutor::schemaSql(const QString& type, const QString& name)
{
    const Rows rows = rawQuery(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = ? AND name = ?"),
                               {type.toStdString(), name.toStdString()});
    if (rows.empty() || !rows.front()["sql"].is_string())
        return std::nullopt;
    return QString::fromStdString(rows.front()["sql"].get<std::string>());
}

int SqlExecutor::userVersion()
{
    const Rows rows = rawQuery(QStringLiteral("PRAGMA user_version"));
    return rows.empty() ? 0 : static_cast<int>(rows.front().front().get<std::int64_t>());
}

void SqlExecutor::setUserVersion(int version)
{
    // PRAGMA takes no bound values; the number is ours, never input.
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

PreparedStatement SqlExecutor::prepare(const QString& sql)
{
    std::scoped_lock lock(m_db.m_mutex);
    return PreparedStatement(m_db, sql, m_db.takeStatement(sql));
}

// --- PreparedStatement -------------------------------------------------------

PreparedStatement::~PreparedStatement()
{
    if (!m_statement)
        return;
    std::scoped_lock lock(m_db.m_mutex);
    m_db.giveBack(m_sql, m_statement);
}

PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : m_db(other.m_db)
    , m_sql(std::move(other.m_sql))
    , m_statement(std::exchange(other.m_statement, nullptr))
{
}

Rows PreparedStatement::query(const SqlArgs& args)
{
    std::scoped_lock lock(m_db.m_mutex);
    const ResetOnExit reset{m_statement};
    return step(m_db.m_handle, m_statement, args);
}

int PreparedStatement::execute(const SqlArgs& args)
{
    std::scoped_lock lock(m_db.m_mutex);
    const ResetOnExit reset{m_statement};
    step(m_db.m_handle, m_statement, args);
    return sqlite3_changes(m_db.m_handle);
}

// --- Database::Checkpointer --------------------------------------------------

namespace {
// What the log file keeps of its length each time the log starts again.
constexpr qint64 logFileLimitBytes = 4LL * 1024 * 1024;
} // namespace

// SQLite's own automatic checkpoint runs inside the commit that passes its
// limit, so the user of a large delete waits for its pages to be copied into
// the file and flushed as well. Here the commit only asks: a thread with a
// connection of its own copies passively, which holds up neither the readers
// nor the writers of the main connection. The log then starts again from its
// beginning, as before, and closing the main connection copies what is left.
class Database::Checkpointer
{
public:
    explicit Checkpointer(QByteArray path)
        : m_path(std::move(path))
    {
    }
    ~Checkpointer()
    {
        {
            const std::scoped_lock lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        sqlite3_close_v2(m_connection);
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // SQLite's own limit, so the log stays as short as it did.
    static constexpr int pagesBeforeCheckpoint = 1000;

    static int onCommit(void* self, sqlite3* db, const char*, int pagesInLog)
    {
        auto* checkpointer = static_cast<Checkpointer*>(self);
        // A bulk write leaves a log as long as itself, and writes that follow
        // before a copy has caught up make it longer still. Its own connection
        // copies it in full and empties the file: on the worker, which has
        // waited for the write anyway. A copy on the thread could not take
        // the writer's place without refusing the main connection's writes.
        if (checkpointer->m_truncateAfterCommit.exchange(false)
            && sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK)
            return SQLITE_OK;
        if (pagesInLog >= pagesBeforeCheckpoint)
            checkpointer->request();
        return SQLITE_OK;
    }

    void truncateAfterCommit() noexcept { m_truncateAfterCommit = true; }

    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_requested && !m_running; });
    }

private:
    // Called inside a commit: nothing here may throw.
    void request() noexcept
    {
        {
            const std::scoped_lock lock(m_mutex);
            m_requested = true;
            if (!m_thread.joinable()) {
                try {
                    m_thread = std::thread([this] { run(); });
                } catch (const std::system_error&) {
                    m_requested = false; // the next long commit asks again
                    m_idle.notify_all();
                    return;
                }
            }
        }
        m_wake.notify_all();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_requested || m_stopping; });
            if (m_stopping)
                break;
            m_requested = false;
            m_running = true;
            lock.unlock();
            checkpoint();
            lock.lock();
            m_running = false;
            if (!m_requested)
                m_idle.notify_all();
        }
        m_requested = false;
        m_idle.notify_all();
    }

    void checkpoint()
    {
        if (!m_connection) {
            if (sqlite3_open_v2(m_path.constData(), &m_connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                    != SQLITE_OK
                // A first read opens the log, which a checkpoint needs.
                || sqlite3_exec(m_connection, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close_v2(m_connection);
                m_connection = nullptr;
                return;
            }
        }
        // Pages a reader may still need stay in the log for a later request.
        (void)sqlite3_wal_checkpoint_v2(m_connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }

    const QByteArray m_path;
    sqlite3* m_connection = nullptr; // the thread's own
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_requested = false; // guarded by m_mutex
    bool m_running = false;   // guarded by m_mutex
    bool m_stopping = false;  // guarded by m_mutex
    std::atomic<bool> m_truncateAfterCommit = false;
    std::thread m_thread; // guarded by m_mutex
};

void Database::checkpointAfterCommit()
{
    if (m_checkpointer)
        m_checkpointer->truncateAfterCommit();
}

namespace {

// The calling thread yields the CPU and the disk to every other thread of the
// machine: the page check reads the whole file and may take as long as it needs.
void runAtIdlePriority()
{
#ifdef __linux__
    const sched_param none{};
    (void)sched_setscheduler(0, SCHED_IDLE, &none); // 0: this thread
    constexpr int ioprioWhoProcess = 1;             // with 0: this thread
    constexpr int ioprioClassIdle = 3;
    constexpr int ioprioClassShift = 13;
    (void)syscall(SYS_ioprio_set, ioprioWhoProcess, 0, ioprioClassIdle << ioprioClassShift);
#elif defined(_WIN32)
    (void)SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
#endif
}

} // namespace

class Database::PageCheck
{
public:
    explicit PageCheck(QString path)
        : m_path(std::move(path))
        , m_thread([this] { run(); })
    {
    }
    ~PageCheck()
    {
        {
            const std::scoped_lock lock(m_mutex);
            m_stopping = true;
            // The check is one step of SQLite's, which looks at this between pages.
            if (m_connection)
                sqlite3_interrupt(m_connection);
        }
        m_thread.join();
    }
    PageCheck(const PageCheck&) = delete;
    PageCheck& operator=(const PageCheck&) = delete;

private:
    void run()
    {
        runAtIdlePriority();
        sqlite3* connection = nullptr;
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            sqlite3_close_v2(connection);
            return;
        }
        {
            const std::scoped_lock lock(m_mutex);
            if (m_stopping) {
                sqlite3_close_v2(connection);
                return;
            }
            m_connection = connection;
        }
        sqlite3_extended_result_codes(connection, 1);
        QString damage;
        sqlite3_stmt* statement = nullptr;
        // The first fault found is enough.
        int rc = sqlite3_prepare_v2(connection, "PRAGMA quick_check(1)", -1, &statement, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (verdict && std::string_view(verdict) != "ok")
                damage = QStringLiteral("quick_check: ") + QString::fromUtf8(verdict);
        } else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
            damage = QString::fromUtf8(sqlite3_errmsg(connection));
        }
        // Anything else (interrupted, busy, out of memory) proves nothing.
        sqlite3_finalize(statement);
        {
            const std::scoped_lock lock(m_mutex);
            m_connection = nullptr;
            sqlite3_close_v2(connection);
        }
        if (!damage.isEmpty())
            tellDamaged(m_path, damage);
    }

    const QString m_path;
    std::mutex m_mutex;
    sqlite3* m_connection = nullptr; // guarded by m_mutex
    bool m_stopping = false;         // guarded by m_mutex
    std::thread m_thread;
};

void Database::checkPagesInBackground()
{
    std::scoped_lock lock(m_mutex);
    if (m_pageCheck)
        return;
    try {
        m_pageCheck = std::make_unique<PageCheck>(m_path);
    } catch (const std::system_error&) {
        // No thread to spare: a damaged page is told when a statement meets it.
    }
}

bool Database::isReadOnly()
{
    std::scoped_lock lock(m_mutex);
    return sqlite3_db_readonly(m_handle, "main") == 1;
}

void Database::waitForCheckpoint()
{
    if (m_checkpointer)
        m_checkpointer->waitUntilIdle();
}

// --- Database ----------------------------------------------------------------

Database::Database(sqlite3* handle, QString path)
    : SqlExecutor(*this)
    , m_handle(handle)
    , m_path(std::move(path))
    , m_statements(std::make_unique<StatementCache>())
{
}

Database::~Database()
{
    // Its own connection reads the file: ended before this one closes.
    m_pageCheck.reset();
    m_statements.reset();
    if (m_checkpointer) {
        sqlite3_wal_hook(m_handle, nullptr, nullptr);
        // Its connection closes first, so closing this one, the last, copies the rest of the log and removes it.
        m_checkpointer.reset();
    }
    sqlite3_close_v2(m_handle);
}

bool Database::inTransactionOnThisThread() const
{
    return m_owner.load() == std::this_thread::get_id();
}

std::unique_ptr<Database> Database::open(const QString& path, const OpenOptions& options)
{
    const bool newFile = QFileInfo(path).size() == 0;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const int code = raw ? sqlite3_extended_errcode(raw) : rc;
        const QString message = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(raw);
        throw SqliteException(code, message);
    }
    std::unique_ptr<Database> db(new Database(raw, path));
    sqlite3_limit(raw, SQLITE_LIMIT_VARIABLE_NUMBER, sqliteVariableLimit);
    sqlite3_busy_timeout(raw, options.busyTimeoutMs);
    sqlite3_extended_result_codes(raw, 1);
    if (options.pageCacheKiB > 0)
        db->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(options.pageCacheKiB));

    // Reading the version first proves the file is a database before anything is written.
    const int current = db->userVersion();
    if (options.version > 0 && current > options.version && !options.onDowngrade)
        return db;
    // A new schema is written without waiting for the disk. Lost to a power
    // cut, it leaves the file empty or at version 0 (SQLite drops the log of
    // an empty file) and is made again at the next open; the first checkpoint
    // flushes the log before any of it reaches the file.
    const bool unflushedCreate = options.writeAheadLog && options.version > 0 && current == 0;
    if (options.writeAheadLog) {
        // Set before the switch, whose own write it governs.
        db->execute(unflushedCreate && newFile ? QStringLiteral("PRAGMA synchronous = OFF")
                                               : QStringLiteral("PRAGMA synchronous = NORMAL"));
        // An empty file has nothing a journal file could restore: the switch's
        // one write (the first page) is journaled in memory, sparing the
        // journal file's creation, flushes and removal.
        if (newFile)
            (void)db->rawQuery(QStringLiteral("PRAGMA journal_mode = MEMORY"));
        const Rows mode = db->rawQuery(QStringLiteral("PRAGMA journal_mode = WAL"));
        const bool wal = !mode.empty() && mode.front().value("journal_mode", std::string()) == "wal";
        // Where the log cannot be used, the file keeps a journal file of its own.
        if (newFile && !wal)
            (void)db->rawQuery(QStringLiteral("PRAGMA journal_mode = DELETE"));
        // A file SQLite keeps in memory or cannot switch has no log to copy.
        if (wal) {
            // Whenever the log starts again, its file is cut back to this length.
            (void)db->rawQuery(QStringLiteral("PRAGMA journal_size_limit = %1").arg(logFileLimitBytes));
            db->m_checkpointer = std::make_unique<Checkpointer>(path.toUtf8());
            sqlite3_wal_hook(raw, &Checkpointer::onCommit, db->m_checkpointer.get());
        }
    }
    if (options.version <= 0 || current == options.version)
        return db;

    if (unflushedCreate && !newFile)
        db->execute(QStringLiteral("PRAGMA synchronous = OFF"));
    db->transaction(
        [&](Transaction& txn) {
            if (current == 0 && options.onCreate)
                options.onCreate(txn);
            else if (current < options.version && options.onUpgrade)
                options.onUpgrade(txn, current, options.version);
            else if (current > options.version)
                options.onDowngrade(txn, current, options.version);
            txn.setUserVersion(options.version);
        },
        TransactionBehavior::exclusive);
    if (unflushedCreate)
        db->execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    return db;
}

// --- Database::Scope ---------------------------------------------------------

Database::Scope::Scope(Database& db, TransactionBehavior behavior)
    : m_db(db)
    , m_depth(db.m_depth)
{
    if (m_depth == 0) {
        const char* begin = behavior == TransactionBehavior::exclusive ? "BEGIN EXCLUSIVE"
            : behavior == TransactionBehavior::immediate               ? "BEGIN IMMEDIATE"
                                                                       : "BEGIN";
        check(db.m_handle, sqlite3_exec(db.m_handle, begin, nullptr, nullptr, nullptr));
        db.m_owner.store(std::this_thread::get_id());
    } else {
        const QByteArray sql = QByteArrayLiteral("SAVEPOINT bw_sp_") + QByteArray::number(m_depth);
        check(db.m_handle, sqlite3_exec(db.m_handle, sql.constData(), nullptr, nullptr, nullptr));
    }
    ++db.m_depth;
}

void Database::Scope::commit()
{
    if (m_depth == 0) {
        check(m_db.m_handle, sqlite3_exec(m_db.m_handle, "COMMIT", nullptr, nullptr, nullptr));
        m_db.m_owner.store(std::thread::id());
    } else {
        const QByteArray sql = QByteArrayLiteral("RELEASE bw_sp_") + QByteArray::number(m_depth);
        check(m_db.m_handle, sqlite3_exec(m_db.m_handle, sql.constData(), nullptr, nullptr, nullptr));
    }
    --m_db.m_depth;
    m_done = true;
}

Database::Scope::~Scope()
{
    if (m_done)
        return;
    // Destructors never throw: a failed rollback leaves SQLite to undo on close.
    if (m_depth == 0) {
        sqlite3_exec(m_db.m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        m_db.m_owner.store(std::thread::id());
    } else {
        const QByteArray sql = QByteArrayLiteral("ROLLBACK TO bw_sp_") + QByteArray::number(m_depth)
            + QByteArrayLiteral("; RELEASE bw_sp_") + QByteArray::number(m_depth);
        sqlite3_exec(m_db.m_handle, sql.constData(), nullptr, nullptr, nullptr);
    }
    --m_db.m_depth;
}

} // namespace bw::platform
